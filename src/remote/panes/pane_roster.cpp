/*
 * Keeps the latest roster of each window under one lock and turns them into the flat list that
 * sessions receive. Publishing or dropping a window changes the stored rosters, rebuilds the whole
 * list under that same lock and sends it once the lock is released. The lookups take the lock
 * themselves and return copies, so they must not be called with it held; the helpers that take a
 * PublishedRoster leave locking to their caller.
 */
#include "remote/panes/pane_roster.hpp"

#include <algorithm>
#include <compare>
#include <memory>

#include "remote/remote_state.hpp"

namespace qm::remote {
namespace {

// Receivers share one immutable list, so a later publication replaces the pointer and never alters
// a list someone is still reading.
void send_list(RemoteState& state, std::vector<PaneInfo> list) {
    state.pane_list_tx.send(std::make_shared<const std::vector<PaneInfo>>(std::move(list)));
}

}  // namespace

VoidResult publish_panes(RemoteState& state, std::string_view calling_window, WindowPanes roster,
                         const TakeChunkCounts& take_counts) {
    if (roster.windowLabel != calling_window) return AppError::remote(std::string(kRosterLabelMismatch));
    if (!is_remote_enabled(state)) return Unit{};
    auto counts = take_counts();
    if (!counts) return counts.error();
    return publish_window_panes(state, std::move(roster), *counts);
}

VoidResult publish_window_panes(RemoteState& state, WindowPanes roster, const ChunkCounts& counts) {
    // Tested again because take_counts runs after the test in publish_panes, and remote control
    // may have gone off meanwhile.
    if (!is_remote_enabled(state)) return Unit{};
    std::vector<PaneInfo> list;
    {
        auto guard = state.roster.lock();
        if (guard.poisoned()) return poisoned_lock_error(guard);
        auto& order = guard->order;
        if (std::find(order.begin(), order.end(), roster.windowLabel) == order.end())
            order.push_back(roster.windowLabel);
        // The key is a separate copy because the stored record keeps its own windowLabel, which
        // focused_window returns.
        std::string label = roster.windowLabel;
        guard->windows.insert_or_assign(std::move(label), std::move(roster));
        list = collect_pane_infos(*guard, counts);
    }
    send_list(state, std::move(list));
    return Unit{};
}

void unpublish_window(RemoteState& state, std::string_view label, const ChunkCounts& counts) {
    std::vector<PaneInfo> list;
    {
        auto guard = state.roster.lock();
        if (guard.poisoned()) {
            guard.unlock();
            return;
        }
        if (auto it = guard->windows.find(std::string(label)); it != guard->windows.end()) guard->windows.erase(it);
        // The label leaves both containers together; if it stayed in the order, a window
        // publishing again would regain its old place instead of going last.
        std::erase(guard->order, label);
        list = collect_pane_infos(*guard, counts);
    }
    send_list(state, std::move(list));
}

std::vector<PaneInfo> collect_pane_infos(const PublishedRoster& roster, const ChunkCounts& counts) {
    std::vector<PaneInfo> list;
    for (const std::string& label : roster.order) {
        auto record = roster.windows.find(label);
        if (record == roster.windows.end()) continue;
        for (const PublishedPane& pane : record->second.panes) {
            auto count = counts.find(pane.id);
            // Counts decide which panes are listed: with panes a and b published and counts
            // holding only a at 7, the list has just a with seq 7. A count of 0 still lists the
            // pane.
            if (count == counts.end()) continue;
            list.push_back(PaneInfo{pane, label, count->second});
        }
    }
    return list;
}

std::optional<std::string> find_pane_window(RemoteState& state, std::string_view pane_id) {
    auto guard = state.roster.lock();
    if (guard.poisoned()) {
        guard.unlock();
        return std::nullopt;
    }
    for (const std::string& label : guard->order) {
        auto record = guard->windows.find(label);
        if (record == guard->windows.end()) continue;
        for (const PublishedPane& pane : record->second.panes)
            if (pane.id == pane_id) return label;
    }
    return std::nullopt;
}

std::size_t window_pane_count(RemoteState& state, std::string_view label) {
    auto guard = state.roster.lock();
    if (guard.poisoned()) {
        guard.unlock();
        return 0;
    }
    auto record = guard->windows.find(std::string(label));
    // A caller cannot tell an unknown window from an empty one; close_pane_action refuses at 1 or
    // less, so both are refused there.
    return record == guard->windows.end() ? 0 : record->second.panes.size();
}

std::optional<std::string> focused_window(RemoteState& state) {
    auto guard = state.roster.lock();
    if (guard.poisoned()) {
        guard.unlock();
        return std::nullopt;
    }
    const WindowPanes* best = nullptr;
    // A total order ranks even NaN, with which a plain > would always be false, making the result
    // depend on map order.
    for (const auto& [label, record] : guard->windows)
        if (!best || std::strong_order(record.focusedAt, best->focusedAt) > 0) best = &record;
    if (!best) return std::nullopt;
    return best->windowLabel;
}

std::optional<std::string> focused_pane_cwd(const PublishedRoster& roster, std::string_view label) {
    auto record = roster.windows.find(std::string(label));
    if (record == roster.windows.end() || !record->second.focusedPaneId) return std::nullopt;
    // A focused id that matches no listed pane gives none, as does a matching pane without a
    // directory.
    for (const PublishedPane& pane : record->second.panes)
        if (pane.id == *record->second.focusedPaneId) return pane.cwd;
    return std::nullopt;
}

std::vector<std::string> pane_ids_of(const std::vector<PaneInfo>& panes) {
    std::vector<std::string> ids;
    ids.reserve(panes.size());
    for (const PaneInfo& p : panes) ids.push_back(p.id);
    return ids;
}

// For a pane listed by w1 and then w2 this gives w2, whereas find_pane_window stops at the first,
// w1.
std::map<std::string, std::string> pane_window_map(const std::vector<PaneInfo>& panes) {
    std::map<std::string, std::string> windows;
    for (const PaneInfo& p : panes) windows.insert_or_assign(p.id, p.window);
    return windows;
}

}  // namespace qm::remote
