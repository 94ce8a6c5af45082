#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "common/app_error.hpp"
#include "remote/byte_text.hpp"
#include "remote/sha256.hpp"

namespace qm::remote {

// How a private key's DER is structured, as its PEM label said.
enum class KeyKind { Pkcs8, Pkcs1, Sec1 };

// The server's certificate and key; built once, shared by the state and the
// listener, never changed.
struct TlsIdentity {
    Bytes cert_der;
    Bytes key_der;
    KeyKind key_kind = KeyKind::Pkcs8;
    Sha256 fingerprint{};  // of cert_der
};

inline constexpr const char* kCertFile = "cert.pem";
inline constexpr const char* kKeyFile = "key.pem";

// Reads "cert.pem" and "key.pem" from `remote_dir`, or makes and writes a new
// self-signed identity when either is missing or the pair cannot serve (a
// certificate or key OpenSSL cannot parse, or a key that does not belong to the
// certificate). `now` is the one clock reading both validity bounds come from.
// Errors: "remote control: " + the generator's message, "io error: " + the system's.
Result<std::shared_ptr<const TlsIdentity>> load_or_create_identity(
    const std::string& remote_dir, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace qm::remote
