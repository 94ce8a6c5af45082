#include "platform/pty/pty_fd.hpp"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace qm::platform {

void PtyFd::cancel() {
    if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
    // The counter is never read back, so the eventfd stays readable for every
    // later poll of every waiter.
    eventfd_write(cancel_.get(), 1);
    std::lock_guard lock(mu_);
    if (holds_ == 0) hang_up();
}

void PtyFd::hold_hangup() {
    std::lock_guard lock(mu_);
    ++holds_;
}

void PtyFd::end_hangup_hold() {
    std::lock_guard lock(mu_);
    if (--holds_ == 0 && cancelled()) hang_up();
}

void PtyFd::hang_up() {
    if (hung_up_) return;
    hung_up_ = true;
    // Calls already inside the kernel keep the master alive until they
    // return, which the eventfd makes them do.
    OwnedFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (null) ::dup3(null.get(), master_.get(), O_CLOEXEC);
}

}  // namespace qm::platform
