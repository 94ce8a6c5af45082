#pragma once
#include <atomic>
#include <memory>

#include "platform/unique_fd.hpp"

namespace qm::platform {

// The master side of one pseudo-terminal, shared by the pane's master handle,
// its writer and its reader thread.
//
// The descriptor itself is never duplicated: a duplicate held by a reader
// would keep the terminal open after the pane let go of it. Instead the owner
// cancels, which wakes every waiting reader and writer through the eventfd;
// they give up their references and the last one closes the master, which
// hangs up the terminal.
class PtyFd {
public:
    PtyFd(UniqueFd master, UniqueFd cancel) : master_(std::move(master)), cancel_(std::move(cancel)) {}

    int master() const { return master_.get(); }
    // Readable (and stays readable) once cancel() was called.
    int cancel_fd() const { return cancel_.get(); }

    void cancel();
    bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

private:
    UniqueFd master_;
    UniqueFd cancel_;
    std::atomic<bool> cancelled_{false};
};

using SharedPtyFd = std::shared_ptr<PtyFd>;

}  // namespace qm::platform
