#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace qm::remote {

// The encoding of the private key as read from or written to "key.pem".
enum class KeyKind { Pkcs8, Pkcs1, Sec1 };

// The server's certificate and key; shared and never changed once built.
struct TlsIdentity {
    std::vector<std::uint8_t> cert_der;
    std::vector<std::uint8_t> key_der;
    KeyKind key_kind = KeyKind::Pkcs8;
    std::array<std::uint8_t, 32> fingerprint{};  // SHA-256 of cert_der
};

}  // namespace qm::remote
