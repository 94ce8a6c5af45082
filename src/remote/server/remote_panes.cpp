#include "remote/server/remote_panes.hpp"

#include <algorithm>

#include "port/app_handle.hpp"
#include "remote/event_payloads.hpp"
#include "terminal/pane_queries.hpp"
#include "terminal/pane_registry.hpp"

namespace qm::remote {

RemoteInputWritten remote_write_input(const ServerApp& app, const std::string& pane_id,
                                      std::span<const std::uint8_t> bytes) {
    if (!app.panes) return {RemoteErrorCode::UnknownPane, nullptr};
    auto input = terminal::write_pty_ahead(*app.panes, pane_id, bytes);
    if (!input) return {RemoteErrorCode::UnknownPane, nullptr};
    if ((*input)->has_room()) return {};
    return {std::nullopt, std::move(*input)};
}

std::optional<RemoteErrorCode> remote_resize_pane(const ServerApp& app, const std::string& pane_id,
                                                  std::uint16_t cols, std::uint16_t rows) {
    if (!app.panes) return RemoteErrorCode::UnknownPane;
    const auto at_least_one = [](std::uint16_t n) { return std::max<std::uint16_t>(n, 1); };
    const PaneSize size{pane_id, at_least_one(cols), at_least_one(rows)};
    if (!terminal::resize_pty(*app.panes, pane_id, size.cols, size.rows)) return RemoteErrorCode::UnknownPane;
    // A window that kept drawing at its own size would garble every line the
    // shell redraws for its new one. Pane ids are unique, so every window is
    // told and the one that holds the pane follows.
    if (app.events) (void)app.events->emit(kPaneResizedEvent, pane_resized_json(size));
    return std::nullopt;
}

std::optional<terminal::BroadcastReceiver<terminal::Chunk>> remote_subscribe_pane(const ServerApp& app,
                                                                                  const std::string& pane_id) {
    if (!app.panes) return std::nullopt;
    auto subscription = terminal::subscribe_pane_output(*app.panes, pane_id);
    if (!subscription || !*subscription) return std::nullopt;
    // The chunk count that comes with it is the roster's business, not the session's.
    return std::move((*subscription)->rx);
}

}  // namespace qm::remote
