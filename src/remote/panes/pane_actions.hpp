#pragma once
// A phone's "createPane" and "closePane": the service tells the right window
// with "remote-action" and the page does the work. A creation then watches the
// published pane list for the new pane, so the session learns whether it worked.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/latest_cell.hpp"
#include "port/app_handle.hpp"
#include "remote/panes/roster.hpp"
#include "remote/remote_error_code.hpp"
#include "remote/server_app.hpp"
#include "remote/sessions/session_event.hpp"

namespace qm::remote {

inline constexpr std::string_view kRemoteActionEvent = "remote-action";

// A detached task that asks the most recently focused window for a new pane
// and queues exactly one `PaneCreated` item: the new pane's id, or no_window
// when there is no window, the request cannot be sent, or no new pane is
// published within the create time-out, counted from the moment the request
// was sent. The pane starts in `cwd` exactly as given ("" included); without
// one, in the directory of that window's focused pane, when known.
boost::asio::awaitable<void> relay_create_pane(ServerApp app, std::optional<std::string> cwd,
                                               SessionEventSender events);

// Waits until a list newer than the one `list` has seen holds an id not in
// `seen_before`, and gives the first such id in list order, whichever window
// lists it. None when the channel closes first.
boost::asio::awaitable<std::optional<std::string>> wait_for_new_pane(async::LatestReceiver<PaneList>& list,
                                                                     const std::vector<std::string>& seen_before);

// Asks the first window that lists the pane to close it, without waiting for
// the pane to go: unknown_pane when no window lists it, no_window when the
// request cannot be sent, none once it is sent.
std::optional<RemoteErrorCode> close_pane_action(RemoteState& state, port::AppHandle& events, std::string_view pane_id);

}  // namespace qm::remote
