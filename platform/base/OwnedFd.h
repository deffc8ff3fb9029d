#pragma once

#include <memory>

// An open file descriptor that belongs to this object and is closed with it.
class OwnedFd {
public:
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd();
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;

    // A duplicate of `fd` that closes itself with its last holder; nullptr when none can be made.
    static std::shared_ptr<const OwnedFd> duplicate(int fd);

    int get() const { return fd_; }

private:
    int fd_;
};
