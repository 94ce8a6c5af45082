#pragma once
#include <cstdint>
#include <string>

namespace qm::remote {

// A page's answer to a snapshot request: the pane's screen as its terminal
// widget serialises it, and the size it had then.
struct PaneSnapshot {
    std::string serialized;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
};

}  // namespace qm::remote
