#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "remote/crypto/sha256.hpp"

namespace qm::remote {

// The link a phone scans to pair: host, port, the certificate's fingerprint in
// base64url (the phone pins it), the code and the link's version. The values go
// in as they are: an IPv4 text, digits, base64url and the code's alphabet are
// all safe in a URL.
std::string pairing_url(std::string_view host, std::uint16_t port, const Sha256& fingerprint, std::string_view code);

}  // namespace qm::remote
