#pragma once
#include <unistd.h>

#include <cerrno>

#include <utility>

namespace qm::platform {

// Sole owner of a file descriptor; closes it when dropped. `close()` reports the
// close's own failure for the callers where that failure matters (a save).
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(OwnedFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    OwnedFd& operator=(OwnedFd&& o) noexcept {
        if (this != &o) reset(std::exchange(o.fd_, -1));
        return *this;
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }

    // Gives up ownership without closing, for an API that takes the descriptor over.
    int release() { return std::exchange(fd_, -1); }

    // Closes the descriptor held (if any) and takes `fd` over. A failed close is not
    // reported, nor retried on EINTR: on Linux the descriptor is gone either way.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

    // Closes now; 0 on success, else the errno of the close. The descriptor is gone either way.
    int close() {
        if (fd_ < 0) return 0;
        int rc = ::close(std::exchange(fd_, -1));
        return rc == 0 ? 0 : errno;
    }

private:
    int fd_ = -1;
};

}  // namespace qm::platform
