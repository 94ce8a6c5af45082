#pragma once
#include <optional>
#include <string>

namespace qm::remote {

// A page's answer to a request for a new pane: the pane it made, or none.
struct CreatedPane {
    std::optional<std::string> pane_id;
};

}  // namespace qm::remote
