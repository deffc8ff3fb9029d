/*
 * Opens the path once, then judges and reads what that one descriptor refers to. Type and size
 * come from fstat on the open file, not from a second look at the path, so the file checked is the
 * file read. Failures leave as a PlatformError, and the descriptor is closed on those exits too.
 */
#include "platform/base/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "platform/base/PlatformError.h"
#include "platform/base/SystemErrorText.h"

namespace {

[[noreturn]] void failure(const QString& path, int code) {
    throw PlatformError(QStringLiteral("file"), code, systemErrorText(code),
                        qt_error_string(code) + QStringLiteral(" (") + path + u')');
}

// Closes the descriptor on every path.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

}  // namespace

std::optional<QByteArray> readRegularFile(const QString& path, qint64 limit, Links links) {
    const QByteArray name = QFile::encodeName(path);
    const int noFollow = links == Links::refused ? O_NOFOLLOW : 0;
    // O_NOCTTY keeps a terminal at this path from becoming the controlling one before fstat turns
    // it away.
    const Descriptor file{
        ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | noFollow)};
    if (file.fd < 0) {
        // A FIFO without a writer still opens for reading; only devices and the like end here.
        if (errno == ENXIO || errno == EWOULDBLOCK) {
            return std::nullopt;
        }
        failure(path, errno);
    }
    struct stat status {};
    if (::fstat(file.fd, &status) != 0) {
        failure(path, errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    if (status.st_size > limit) {
        failure(path, EFBIG);
    }
    QByteArray bytes(qsizetype(status.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    // Only a read of zero bytes ends the loop. For 5 bytes, the first read fills the buffer, which
    // then grows to 6; the next read returns 0 and the final resize cuts it back to 5.
    while (true) {
        if (done == bytes.size()) {
            // The file may have grown since fstat: one more byte tells.
            bytes.resize(done + 1);
        }
        const ssize_t got = ::read(file.fd, bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure(path, errno);
        }
        if (got == 0) {
            break;
        }
        done += got;
        // Catches a file that grew past the limit after fstat; exactly `limit` bytes still pass.
        if (done > limit) {
            failure(path, EFBIG);
        }
    }
    bytes.resize(done);
    return bytes;
}
