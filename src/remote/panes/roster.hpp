#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/chunk_counts.hpp"
#include "remote/panes/pane_info.hpp"

namespace qm::remote {

// The roster of one window, as its page sends it.
struct WindowPanes {
    std::string windowLabel;
    double focusedAt = 0;
    std::optional<std::string> focusedPaneId;
    std::vector<PublishedPane> panes;
};

// The latest roster of every window that published one.
struct PublishedRoster {
    std::vector<std::string> order;             // labels in order of first publication
    std::map<std::string, WindowPanes> windows;  // keyed by label; the same labels as `order`
};

// The flat pane list the sessions read: shared, and never changed once sent.
using PaneList = std::shared_ptr<const std::vector<PaneInfo>>;

}  // namespace qm::remote
