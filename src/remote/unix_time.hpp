#pragma once
#include <chrono>
#include <cstdint>

namespace qm::remote {

// Whole seconds since 1970-01-01 UTC; 0 for a clock set before 1970.
inline std::uint64_t unix_seconds(std::chrono::system_clock::time_point t) {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

}  // namespace qm::remote
