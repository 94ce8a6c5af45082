#pragma once
#include <optional>
#include <string>

#include "common/app_error.hpp"
#include "terminal/pane_table.hpp"

namespace qm::terminal {

// The hand-off store: a serialised screen left by one window for another under a
// pane id, kept until it is taken. The text is opaque here.

// Stores `data` under `pane_id`, replacing an earlier text for that id.
VoidResult stash_handoff(PaneTable& state, const std::string& pane_id, std::string data);

// Removes and gives the text stored under `pane_id`, or nothing when none is.
Result<std::optional<std::string>> take_handoff(PaneTable& state, const std::string& pane_id);

}  // namespace qm::terminal
