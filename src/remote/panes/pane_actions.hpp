#pragma once
// A phone's "createPane" and "closePane": the service tells the right window
// with "remote-action" and the page does the work. A creation then waits for
// the page's answer to that request, so the session learns whether it worked.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/app_error.hpp"
#include "port/app_handle.hpp"
#include "remote/remote_error_code.hpp"
#include "remote/server_app.hpp"
#include "remote/sessions/session_event.hpp"

namespace qm::remote {

inline constexpr std::string_view kRemoteActionEvent = "remote-action";

// A detached task that asks the most recently focused window for a new pane
// and queues exactly one `PaneCreated` item: the id of the pane the page made
// for this request, or no_window when there is no window, the request cannot
// be sent, the page answers that it made none, or no answer comes within the
// create time-out, counted from the moment the request was sent. The pane
// starts in `cwd` exactly as given ("" included); without one, in the
// directory of that window's focused pane, when known.
boost::asio::awaitable<void> relay_create_pane(ServerApp app, std::optional<std::string> cwd,
                                               SessionEventSender events);

// The body of "remote_pane_created": the page's answer to the creation request
// `request_id`, the pane it made or none. True when the request still waited
// for it; false when it had given up (or never was), in which case the page
// closes the pane again, as the phone was told none was made.
Result<bool> complete_pane_creation(RemoteState& state, std::uint64_t request_id, std::optional<std::string> pane_id);

// Asks the first window that lists the pane to close it, without waiting for
// the pane to go: unknown_pane when no window lists it, not_permitted when it
// is the last pane that window lists, no_window when the request cannot be
// sent, none once it is sent.
std::optional<RemoteErrorCode> close_pane_action(RemoteState& state, port::AppHandle& events, std::string_view pane_id);

}  // namespace qm::remote
