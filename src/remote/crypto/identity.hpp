#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/app_error.hpp"
#include "remote/crypto/tls_identity.hpp"

namespace qm::remote {

inline constexpr const char* kCertFile = "cert.pem";
inline constexpr const char* kKeyFile = "key.pem";

// Reads "cert.pem" and "key.pem" from `remote_dir` (created when missing, and
// refused when it is not private: a planted key would be known to whoever
// planted it), or makes and writes a new
// self-signed identity when either is missing or the pair cannot serve (a
// certificate or key OpenSSL cannot parse, or a key that does not belong to the
// certificate). `now` is the one clock reading both validity bounds come from.
// Errors: "remote control: " + the generator's message, "io error: " + the system's.
Result<std::shared_ptr<const TlsIdentity>> load_or_create_identity(
    const std::optional<std::string>& remote_dir, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace qm::remote
