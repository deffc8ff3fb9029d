#include "platform/linux/tabbridge/StreamWrite.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

ssize_t writeSome(int fd, const char* data, size_t size) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == ENOTSOCK) {
        return ::write(fd, data, size);
    }
    return sent;
}

}  // namespace

bool writeAll(int fd, const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t sent = writeSome(fd, data.constData() + done, size_t(data.size() - done));
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        done += sent;
    }
    return true;
}

qsizetype writeAvailable(int fd, const QByteArray& data) {
    for (;;) {
        const ssize_t sent =
            ::send(fd, data.constData(), size_t(data.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            return sent;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}
