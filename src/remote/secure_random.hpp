#pragma once
#include <cstdint>
#include <span>

namespace qm::remote {

// Fills `out` from OpenSSL's generator, which is seeded from the operating
// system's random source. False when the generator cannot serve.
[[nodiscard]] bool secure_random(std::span<std::uint8_t> out);

}  // namespace qm::remote
