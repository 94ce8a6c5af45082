#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "common/json_writer.hpp"

namespace qm::remote {

// One pane as the server lists it to clients: what its window published, plus
// the window's label and the pane's output chunk count when the list was built.
struct PaneInfo {
    std::string id;
    std::optional<std::string> title;
    std::optional<std::string> cwd;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    std::string preview;
    bool backgrounded = false;
    std::string window;
    std::uint64_t seq = 0;

    bool operator==(const PaneInfo&) const = default;
};

// Writes one entry of a "panes" message: its nine members in the order above,
// an absent title or cwd as null.
void serialize_pane_info(JsonWriter& w, const PaneInfo& pane);

}  // namespace qm::remote
