#pragma once
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/owned_fd.hpp"

namespace qm::platform {

// The master side of one pseudo-terminal, shared by the pane's master handle,
// its writer, its reader thread and, while it ends the shell, its killer.
//
// The descriptor itself is never duplicated: a duplicate held by a reader
// would keep the terminal open after the pane let go of it. Instead the owner
// cancels: every waiting reader and writer wakes through the eventfd, and the
// master is swapped for /dev/null under the same descriptor number, so the
// terminal hangs up even while some handle is still held, and a late call on
// the number can never reach another file that reused it.
class PtyFd {
public:
    PtyFd(OwnedFd master, OwnedFd cancel) : master_(std::move(master)), cancel_(std::move(cancel)) {}

    int master() const { return master_.get(); }
    // Readable (and stays readable) once cancel() was called.
    int cancel_fd() const { return cancel_.get(); }

    // Wakes every reader and writer for good and hangs the terminal up, at
    // once or, while a hang-up hold is taken, when the last hold ends.
    void cancel();
    bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

    // A killer holds the hang-up back while the shell handles its SIGHUP: the
    // kernel's own SIGHUP on hang-up, arriving in the middle of that, can end
    // bash before it has passed the hang-up on to its jobs.
    void hold_hangup();
    void end_hangup_hold();

private:
    void hang_up();  // with mu_ held

    OwnedFd master_;
    OwnedFd cancel_;
    std::atomic<bool> cancelled_{false};
    std::mutex mu_;
    int holds_ = 0;
    bool hung_up_ = false;
};

using SharedPtyFd = std::shared_ptr<PtyFd>;

}  // namespace qm::platform
