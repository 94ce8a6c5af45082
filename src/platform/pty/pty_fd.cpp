#include "platform/pty/pty_fd.hpp"

#include <sys/eventfd.h>

namespace qm::platform {

void PtyFd::cancel() {
    if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
    // The counter is never read back, so the eventfd stays readable for every
    // later poll of every waiter.
    eventfd_write(cancel_.get(), 1);
}

}  // namespace qm::platform
