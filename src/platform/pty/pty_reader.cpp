#include "platform/pty/pty_reader.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace qm::platform {

std::size_t PtyReader::read(std::span<std::uint8_t> buf) { return read(buf, {}); }

std::size_t PtyReader::read(std::span<std::uint8_t> buf, const std::function<void()>& before_waiting) {
    // A first look that does not wait, only when someone is to be told.
    int timeout = before_waiting ? 0 : -1;
    while (fd_ && !fd_->cancelled() && !buf.empty()) {
        pollfd fds[2] = {{fd_->master(), POLLIN, 0}, {fd_->cancel_fd(), POLLIN, 0}};
        const int ready_fds = ::poll(fds, 2, timeout);
        if (ready_fds < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready_fds == 0) {
            before_waiting();
            timeout = -1;
            continue;
        }
        if (fds[1].revents != 0) break;
        const short ready = fds[0].revents;
        if (ready & POLLNVAL) break;
        if (!(ready & (POLLIN | POLLHUP | POLLERR))) continue;

        ssize_t n = ::read(fd_->master(), buf.data(), buf.size());
        if (n > 0) return static_cast<std::size_t>(n);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            // A hang-up with nothing to read would wake poll at once forever.
            if ((ready & POLLHUP) && !(ready & POLLIN)) break;
            continue;
        }
        break;  // 0 (end of file) or EIO (every slave descriptor is closed) or a real failure
    }
    fd_.reset();
    return 0;
}

std::size_t PtyReader::read_more(std::span<std::uint8_t> buf, std::chrono::microseconds wait) {
    if (!fd_ || fd_->cancelled() || buf.empty()) return 0;
    pollfd fds[2] = {{fd_->master(), POLLIN, 0}, {fd_->cancel_fd(), POLLIN, 0}};
    const timespec timeout{static_cast<time_t>(wait.count() / 1'000'000), static_cast<long>(wait.count() % 1'000'000) * 1000};
    if (::ppoll(fds, 2, &timeout, nullptr) <= 0) return 0;
    if (fds[1].revents != 0 || !(fds[0].revents & POLLIN)) return 0;
    const ssize_t n = ::read(fd_->master(), buf.data(), buf.size());
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace qm::platform
