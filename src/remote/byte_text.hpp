#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::remote {

using Bytes = std::vector<std::uint8_t>;

// Two lower-case hexadecimal digits per byte, in byte order.
std::string hex_lower(std::span<const std::uint8_t> bytes);

// Decodes an even number of hexadecimal digits of either case; nothing otherwise.
std::optional<Bytes> hex_decode(std::string_view text);

// One text of two upper-case hexadecimal digits per byte.
std::vector<std::string> fingerprint_hex_pairs(std::span<const std::uint8_t> bytes);

// The pairs joined by ":", the form the desktop shows (95 characters for 32 bytes).
std::string fingerprint_text(std::span<const std::uint8_t> bytes);

}  // namespace qm::remote
