/*
 * Opens a pseudo-terminal and manages its master side. open_pty prepares both ends, then puts the
 * master and an eventfd into one PtyFd, which PtyMaster shares with the readers and the writer it
 * hands out; the slave side refers to it only weakly. After release() the PtyMaster holds no
 * PtyFd, so resize and take_writer fail with code 0 and size gives 0 by 0.
 */
#include "platform/pty/pty_master.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>

namespace qm::platform {
namespace {

// A 0 by 80 request becomes 1 by 80; the pixel fields stay 0.
winsize to_winsize(PtySize size) {
    winsize ws{};
    ws.ws_row = size.rows < 1 ? 1 : size.rows;
    ws.ws_col = size.cols < 1 ? 1 : size.cols;
    return ws;
}

SysError os_error(const char* step) { return SysError{step, errno}; }

}  // namespace

PtyMaster& PtyMaster::operator=(PtyMaster&& o) noexcept {
    if (this != &o) {
        release();
        fd_ = std::move(o.fd_);
        writer_taken_ = o.writer_taken_;
    }
    return *this;
}

void PtyMaster::release() {
    if (!fd_) return;
    // Readers and the writer share the PtyFd, so dropping this reference alone would neither wake
    // them nor hang up.
    fd_->cancel();
    fd_.reset();
}

SysResult<> PtyMaster::resize(PtySize size) const {
    if (!fd_) return SysError{"resize: the pseudo-terminal was released", 0};
    winsize ws = to_winsize(size);
    if (::ioctl(fd_->master(), TIOCSWINSZ, &ws) != 0) return os_error("resize (TIOCSWINSZ)");
    return Done{};
}

PtySize PtyMaster::size() const {
    winsize ws{};
    if (!fd_ || ::ioctl(fd_->master(), TIOCGWINSZ, &ws) != 0) return PtySize{0, 0};
    return PtySize{ws.ws_row, ws.ws_col};
}

SysResult<PtyWriter> PtyMaster::take_writer() {
    if (!fd_) return SysError{"take writer: the pseudo-terminal was released", 0};
    if (writer_taken_) return SysError{"take writer: the writer was already taken", 0};
    // Stays set even after the writer is gone, so a terminal hands out one writer in its lifetime.
    writer_taken_ = true;
    return PtyWriter(fd_);
}

SysResult<PtyPair> open_pty(PtySize size) {
    OwnedFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master) return os_error("open pseudo-terminal (posix_openpt)");
    if (::grantpt(master.get()) != 0) return os_error("open pseudo-terminal (grantpt)");
    if (::unlockpt(master.get()) != 0) return os_error("open pseudo-terminal (unlockpt)");
    char name[128];
    // ptsname_r returns its error number, so that is used here rather than errno.
    if (int e = ::ptsname_r(master.get(), name, sizeof name); e != 0) return SysError{"open pseudo-terminal (ptsname)", e};

    OwnedFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave) return os_error("open pseudo-terminal slave");

    termios tio{};
    if (::tcgetattr(slave.get(), &tio) == 0) {
        // Every program here speaks UTF-8: let the line discipline erase whole
        // characters in canonical mode.
        tio.c_iflag |= IUTF8;
        ::tcsetattr(slave.get(), TCSANOW, &tio);
    }
    winsize ws = to_winsize(size);
    if (::ioctl(master.get(), TIOCSWINSZ, &ws) != 0) return os_error("set pseudo-terminal size (TIOCSWINSZ)");

    // F_SETFL replaces the status flags, so the current ones are read first and kept.
    int flags = ::fcntl(master.get(), F_GETFL);
    if (flags < 0 || ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) != 0) return os_error("make pseudo-terminal non-blocking");

    OwnedFd cancel(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!cancel) return os_error("create cancellation event (eventfd)");

    auto shared = std::make_shared<PtyFd>(std::move(master), std::move(cancel));
    // Must come before the move below, which empties `shared` and would leave the slave's weak
    // reference with nothing to point to.
    PtySlave slave_side{std::move(slave), name, shared};
    return PtyPair{PtyMaster(std::move(shared)), std::move(slave_side)};
}

}  // namespace qm::platform
