#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace qm::remote {

using Sha256 = std::array<std::uint8_t, 32>;

// SHA-256 (FIPS 180-4) of the bytes.
Sha256 sha256_digest(std::span<const std::uint8_t> bytes);
Sha256 sha256_digest(std::string_view text);

}  // namespace qm::remote
