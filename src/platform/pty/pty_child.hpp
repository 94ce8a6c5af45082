#pragma once
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>

#include "platform/pty/pty_fd.hpp"
#include "platform/sys_result.hpp"
#include "platform/owned_fd.hpp"

namespace qm::platform {

// How a child ended: its exit code, or the signal that ended it.
struct ChildExit {
    int code = 0;
    int signal = 0;

    bool operator==(const ChildExit&) const = default;
};

// Ends a shell: SIGHUP, so that it hangs up its jobs as when a terminal
// closes, then SIGKILL if it is still alive after the grace period. Signals go
// through a pidfd, so a kill after the shell was reaped never reaches a
// process that later got the same pid. Until the shell has ended (or been
// killed) its terminal is not hung up, even when the pane releases it at once.
class PtyKiller {
public:
    // Long enough for a shell to pass the hang-up on to its jobs, short
    // enough that a shell ignoring SIGHUP does not linger.
    static constexpr std::chrono::milliseconds kHangupGrace{1000};

    PtyKiller(OwnedFd pidfd, std::weak_ptr<PtyFd> terminal)
        : pidfd_(std::move(pidfd)), terminal_(std::move(terminal)) {}

    // Sends SIGHUP at once; the SIGKILL after the grace is sent from a thread
    // of its own, so the caller never waits. Fails (ESRCH) when the process
    // has already been reaped.
    SysResult<> kill();

private:
    OwnedFd pidfd_;
    std::weak_ptr<PtyFd> terminal_;
};

// A started child process, held through its pidfd.
class PtyChild {
public:
    PtyChild(pid_t pid, OwnedFd pidfd, std::weak_ptr<PtyFd> terminal = {})
        : pid_(pid), pidfd_(std::move(pidfd)), terminal_(std::move(terminal)) {}
    PtyChild(PtyChild&&) noexcept = default;
    PtyChild& operator=(PtyChild&& o) noexcept;
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;
    // A child dropped before it was waited for is reaped in the background,
    // so it never stays a zombie.
    ~PtyChild() { abandon(); }

    pid_t pid() const { return pid_; }

    SysResult<PtyKiller> make_killer() const;

    // Blocks until the process has ended, then reaps it.
    SysResult<ChildExit> wait();
    // The exit when the process has ended (and reaps it), nothing while it runs.
    SysResult<std::optional<ChildExit>> try_wait();

private:
    SysResult<std::optional<ChildExit>> wait_with(int options);
    void abandon();

    pid_t pid_;
    OwnedFd pidfd_;
    std::weak_ptr<PtyFd> terminal_;
    bool reaped_ = false;
};

}  // namespace qm::platform
