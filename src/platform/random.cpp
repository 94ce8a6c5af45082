/*
 * Calls getrandom in a loop until a whole buffer is filled, and builds 64-bit numbers on top of
 * that.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace qm::platform {

bool fill_random(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // getrandom may deliver fewer bytes than asked for, so the next round continues after
        // them.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::uint64_t random_u64() {
    std::uint8_t b[8];
    if (!fill_random(b)) throw std::runtime_error("getrandom failed");
    std::uint64_t v = 0;
    for (std::uint8_t x : b) v = (v << 8) | x;
    return v;
}

}  // namespace qm::platform
