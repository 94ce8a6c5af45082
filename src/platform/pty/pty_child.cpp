/*
 * Waits for, reaps and ends a child process through pidfds. PtyChild reaps once: a successful wait
 * sets reaped_, and later waits fail with ECHILD. A child still running when its PtyChild is
 * dropped goes to a detached thread that reaps it. A PtyKiller has its own duplicate of the pidfd,
 * so it does not depend on the PtyChild's lifetime, and its thread keeps the terminal alive until
 * the hang-up hold has ended.
 */
#include "platform/pty/pty_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include "platform/pty/pidfd.hpp"
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

namespace qm::platform {
namespace {

SysResult<OwnedFd> dup_pidfd(int fd) {
    OwnedFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!copy) return SysError{"duplicate pidfd", errno};
    return copy;
}

// Waits up to `grace` for the process to end (a pidfd becomes readable then);
// false when it is still running afterwards.
bool ended_within(int pidfd, std::chrono::milliseconds grace) {
    // A fixed deadline keeps interruptions from restarting the grace: a signal 300 ms into 1000 ms
    // leaves about 700 ms for the next poll.
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) left = std::chrono::milliseconds(0);
        pollfd p{pidfd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

void reap_blocking(int pidfd) {
    siginfo_t info{};
    while (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED) != 0 && errno == EINTR) {
    }
}

}  // namespace

SysResult<> PtyKiller::kill() {
    if (::pidfd_send_signal(pidfd_.get(), SIGHUP, nullptr, 0) != 0) return SysError{"send SIGHUP", errno};
    SharedPtyFd terminal = terminal_.lock();
    if (terminal) terminal->hold_hangup();
    auto copy = dup_pidfd(pidfd_.get());
    if (copy) {
        try {
            std::thread([fd = std::move(*copy), terminal] {
                if (!ended_within(fd.get(), kHangupGrace)) {
                    ::pidfd_send_signal(fd.get(), SIGKILL, nullptr, 0);
                    // SIGKILL takes effect asynchronously, so the hold lasts until the process is
                    // seen to end, or for one more grace at most.
                    ended_within(fd.get(), kHangupGrace);
                }
                if (terminal) terminal->end_hangup_hold();
            }).detach();
            return Done{};
        } catch (const std::system_error&) {
        }
    }
    // No thread for the grace: end it now rather than not at all.
    ::pidfd_send_signal(pidfd_.get(), SIGKILL, nullptr, 0);
    // Balances hold_hangup() when the duplicate or the thread failed. The thread body never ran in
    // that case, so the hold is not ended twice.
    if (terminal) terminal->end_hangup_hold();
    return Done{};
}

PtyChild& PtyChild::operator=(PtyChild&& o) noexcept {
    if (this != &o) {
        // The old child must be dealt with before its pidfd is overwritten, or nothing would be
        // left to reap it with.
        abandon();
        pid_ = o.pid_;
        pidfd_ = std::move(o.pidfd_);
        terminal_ = std::move(o.terminal_);
        reaped_ = o.reaped_;
    }
    return *this;
}

void PtyChild::abandon() {
    if (reaped_ || !pidfd_) return;
    auto now = try_wait();
    // try_wait() has already reaped a child that had ended, so only one still running needs the
    // thread.
    if (!now || now->has_value()) return;
    try {
        std::thread([fd = std::move(pidfd_)] { reap_blocking(fd.get()); }).detach();
    } catch (const std::system_error&) {
        // Without a thread the child stays a zombie until this process ends.
    }
}

SysResult<PtyKiller> PtyChild::make_killer() const {
    auto copy = dup_pidfd(pidfd_.get());
    if (!copy) return copy.error();
    return PtyKiller(std::move(*copy), terminal_);
}

SysResult<ChildExit> PtyChild::wait() {
    auto r = wait_with(WEXITED);
    if (!r) return r.error();
    return r->value_or(ChildExit{});
}

SysResult<std::optional<ChildExit>> PtyChild::try_wait() { return wait_with(WEXITED | WNOHANG); }

SysResult<std::optional<ChildExit>> PtyChild::wait_with(int options) {
    if (reaped_) return SysError{"wait for child: already reaped", ECHILD};
    siginfo_t info{};
    while (::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, options) != 0) {
        if (errno != EINTR) return SysError{"wait for child", errno};
    }
    // With WNOHANG and a running child, waitid succeeds and leaves si_pid 0.
    if (info.si_pid == 0) return std::optional<ChildExit>{};
    reaped_ = true;
    ChildExit exit;
    // si_status holds the exit code or the signal number, depending on si_code: exit 3 gives code
    // 3 and signal 0, death by SIGKILL gives code 0 and signal 9.
    if (info.si_code == CLD_EXITED)
        exit.code = info.si_status;
    else
        exit.signal = info.si_status;
    return std::optional<ChildExit>{exit};
}

}  // namespace qm::platform
