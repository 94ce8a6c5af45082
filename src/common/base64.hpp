#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Standard base64 with padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);
void append_base64(std::string& out, std::span<const std::uint8_t> bytes);
// Base64url without padding, as in tokens and fingerprints.
std::string base64url_encode(std::span<const std::uint8_t> bytes);
// Decodes standard base64 (padding required); nothing when the text is not base64.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace qm
