#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace qm::platform {

// Fills `out` from the operating system's random source. Blocks only until the
// kernel's pool is initialised, which it always is once the desktop is up.
void fill_random(std::span<std::uint8_t> out);

std::uint64_t random_u64();

}  // namespace qm::platform
