/*
 * Takes the oldest queued code before clearing the queue, so a later failure cannot report a stale
 * error.
 */
#include "remote/crypto/openssl_ptr.hpp"

#include <openssl/err.h>

namespace qm::remote {

std::string openssl_error_text(const std::string& fallback) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return fallback;
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return buf;
}

}  // namespace qm::remote
