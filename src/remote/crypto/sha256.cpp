/*
 * Hashes bytes with OpenSSL's one-shot SHA256; the text overload views the same characters as
 * bytes and forwards them, without copying.
 */
#include "remote/crypto/sha256.hpp"

#include <openssl/sha.h>

namespace qm::remote {

Sha256 sha256_digest(std::span<const std::uint8_t> bytes) {
    Sha256 out{};
    SHA256(bytes.data(), bytes.size(), out.data());
    return out;
}

Sha256 sha256_digest(std::string_view text) {
    return sha256_digest(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace qm::remote
