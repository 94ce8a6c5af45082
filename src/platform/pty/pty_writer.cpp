#include "platform/pty/pty_writer.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace qm::platform {
namespace {

constexpr const char* kWriteStep = "write to pseudo-terminal";

}  // namespace

SysResult<std::size_t> PtyWriter::write_some(std::span<const std::uint8_t> bytes) {
    if (fd_->cancelled()) return SysError{kWriteStep, EIO};
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_->master(), bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            break;
        } else {
            return SysError{kWriteStep, n < 0 ? errno : EIO};
        }
    }
    return done;
}

SysResult<> PtyWriter::write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        auto n = write_some(bytes);
        if (!n) return n.error();
        bytes = bytes.subspan(*n);
        if (bytes.empty()) break;
        pollfd fds[2] = {{fd_->master(), POLLOUT, 0}, {fd_->cancel_fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return SysError{kWriteStep, errno};
        if (fds[1].revents != 0) return SysError{kWriteStep, EIO};
    }
    return Done{};
}

SysResult<> PtyWriter::flush() {
    if (fd_->cancelled()) return SysError{kWriteStep, EIO};
    return Done{};
}

}  // namespace qm::platform
