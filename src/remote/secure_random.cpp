/*
 * Draws random bytes from OpenSSL, refusing lengths that its int parameter cannot hold.
 */
#include "remote/secure_random.hpp"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>

namespace qm::remote {

bool secure_random(std::span<std::uint8_t> out) {
    if (out.size() > static_cast<std::size_t>(INT_MAX)) return false;
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) == 1) return true;
    // Left in the thread's queue, this error could be blamed on a later OpenSSL call.
    ERR_clear_error();
    return false;
}

}  // namespace qm::remote
