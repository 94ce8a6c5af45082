#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace qm::platform {

// Fills `out` from the operating system's random source, fit for keys and
// tokens. Blocks only until the kernel's pool is initialised, which it always is
// once the desktop is up. False when the source failed; `out` is then not random.
[[nodiscard]] bool fill_random(std::span<std::uint8_t> out);

// A random number for seeds and names (hash keys, temporary file names, start-up
// jitter). Throws std::runtime_error when the source failed: those callers have
// no way to go on without one.
std::uint64_t random_u64();

}  // namespace qm::platform
