#include "platform/base/OwnedFd.h"

#include <fcntl.h>
#include <unistd.h>

OwnedFd::~OwnedFd() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::shared_ptr<const OwnedFd> OwnedFd::duplicate(int fd) {
    // Above the standard streams, and not inherited by the processes we start.
    const int copy = fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    return copy < 0 ? nullptr : std::make_shared<const OwnedFd>(copy);
}
