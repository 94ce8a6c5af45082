#include "platform/pty/pty_writer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace qm::platform {
namespace {

constexpr const char* kWriteStep = "write to pseudo-terminal";
constexpr const char* kDiscardStep = "discard the terminal's input";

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
        if (auto w = wait_writable(); !w) return w.error();
    }
    return Done{};
}

SysResult<> PtyWriter::wait_writable() {
    pollfd fds[2] = {{fd_->master(), POLLOUT, 0}, {fd_->cancel_fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return SysError{kWriteStep, errno};
    if (fds[1].revents != 0) return SysError{kWriteStep, EIO};
    return Done{};
}

SysResult<SignalChars> PtyWriter::signal_chars() const {
    termios t{};
    // On a master, the terminal's settings are those of its slave side.
    if (::tcgetattr(fd_->master(), &t) != 0) return SysError{"read the terminal's settings", errno};
    auto on = [](cc_t c) { return c == _POSIX_VDISABLE ? std::uint8_t{0} : static_cast<std::uint8_t>(c); };
    return SignalChars{(t.c_lflag & ISIG) != 0, (t.c_lflag & NOFLSH) != 0, on(t.c_cc[VINTR]), on(t.c_cc[VQUIT]),
                       on(t.c_cc[VSUSP])};
}

SysResult<> PtyWriter::discard_input() {
    if (fd_->cancelled()) return SysError{kDiscardStep, EIO};
    // On the master, an output flush drops what was written to it and the
    // slave's driver has not taken in yet.
    if (::tcflush(fd_->master(), TCOFLUSH) != 0) return SysError{kDiscardStep, errno};
    // The driver's own queue (complete lines waiting for a program that does
    // not read) is flushed from the slave side, opened through the master so
    // that no other terminal can be reached; it leaves no controlling terminal.
    int slave = ::ioctl(fd_->master(), TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return SysError{kDiscardStep, errno};
    int flushed = ::tcflush(slave, TCIFLUSH);
    int error = errno;
    ::close(slave);
    if (flushed != 0) return SysError{kDiscardStep, error};
    return Done{};
}

SysResult<> PtyWriter::raise_signal(int signal) {
    if (::ioctl(fd_->master(), TIOCSIG, signal) != 0) return SysError{"signal the terminal's programs", errno};
    return Done{};
}

SysResult<> PtyWriter::flush() {
    if (fd_->cancelled()) return SysError{kWriteStep, EIO};
    return Done{};
}

}  // namespace qm::platform
