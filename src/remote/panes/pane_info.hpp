#pragma once
#include <cstdint>
#include <string>

#include "common/json_writer.hpp"
#include "remote/panes/published_pane.hpp"

namespace qm::remote {

// One pane as the server lists it to clients: what its window published, plus
// the window's label and the pane's output chunk count when the list was built.
struct PaneInfo : PublishedPane {
    std::string window;
    std::uint64_t seq = 0;

    bool operator==(const PaneInfo&) const = default;
};

// Writes one entry of a "panes" message: its nine members in the order above,
// an absent title or cwd as null.
void serialize_pane_info(JsonWriter& w, const PaneInfo& pane);

}  // namespace qm::remote
