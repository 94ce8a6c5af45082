#pragma once
// The rosters the windows publish, and the one flat pane list the sessions read.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_error.hpp"
#include "remote/panes/roster.hpp"

namespace qm::remote {

struct RemoteState;

// The text of the refusal of a roster published under another window's label.
inline constexpr std::string_view kRosterLabelMismatch = "roster label does not match the calling window";

// Takes the pane registry's chunk counts; fails with "state lock poisoned".
using TakeChunkCounts = std::function<Result<ChunkCounts>()>;

// The body of "publish_panes" for the page of `calling_window`. A roster under
// another label is refused, so one page cannot make requests meant for one of
// its panes go to another window. While remote control is off nothing happens
// and no counts are taken; otherwise the counts are taken first, with no lock
// of this state held, and the roster is published.
VoidResult publish_panes(RemoteState& state, std::string_view calling_window, WindowPanes roster,
                         const TakeChunkCounts& take_counts);

// Stores the roster as its window's latest (a first publication goes last in
// the order, a later one keeps its place) and sends the new list, also when it
// equals the previous one. Nothing while off.
VoidResult publish_window_panes(RemoteState& state, WindowPanes roster, const ChunkCounts& counts);

// Drops a destroyed window's roster and sends the new list, also while off and
// when the window never published. Nothing when the roster's lock is poisoned.
void unpublish_window(RemoteState& state, std::string_view label, const ChunkCounts& counts);

// The flat list: windows in order of first publication, each window's panes in
// its page's order, only panes in `counts` (with their count as `seq`), a pane
// of two windows listed twice. Called with the roster's lock held.
std::vector<PaneInfo> collect_pane_infos(const PublishedRoster& roster, const ChunkCounts& counts);

// The first window, in order of first publication, that lists the pane; none
// also when the roster's lock is poisoned.
std::optional<std::string> find_pane_window(RemoteState& state, std::string_view pane_id);

// How many panes (visible and backgrounded) the window's latest roster lists;
// 0 when it has none or the lock is poisoned.
std::size_t window_pane_count(RemoteState& state, std::string_view label);

// The published window with the greatest `focusedAt` (IEEE total order), an
// empty roster counting like any other; which of equal ones wins is not
// defined. None when nothing is published or the lock is poisoned.
std::optional<std::string> focused_window(RemoteState& state);

// The working directory of the window's focused pane, when the window, its
// focused pane and the pane's directory are all known. Called with the
// roster's lock held.
std::optional<std::string> focused_pane_cwd(const PublishedRoster& roster, std::string_view label);

// The ids in list order, duplicates kept.
std::vector<std::string> pane_ids_of(const std::vector<PaneInfo>& panes);

// Pane id to the window of its entry; the last entry counts for an id listed twice.
std::map<std::string, std::string> pane_window_map(const std::vector<PaneInfo>& panes);

}  // namespace qm::remote
