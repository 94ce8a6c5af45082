#pragma once
#include <cstdint>

namespace qm::platform {

// A terminal size in character cells. The pixel sizes are always 0.
struct PtySize {
    std::uint16_t rows = 24;
    std::uint16_t cols = 80;

    bool operator==(const PtySize&) const = default;
};

}  // namespace qm::platform
