#pragma once
// Asks the window that shows a pane for the pane's screen on behalf of a
// session, and hands the page's answer (or none) to the session's queue.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>

#include "common/app_error.hpp"
#include "remote/panes/pane_snapshot.hpp"
#include "remote/server_app.hpp"
#include "remote/sessions/session_event.hpp"

namespace qm::remote {

inline constexpr std::string_view kSnapshotRequestEvent = "remote-snapshot-request";

// A detached task that queues exactly one `Snapshot` item for the pane: none
// at once when no window lists the pane or the request cannot be sent; else
// the answer of the first window (in order of first publication) that lists
// it, or none when no answer came within the snapshot time-out, counted from
// the moment the request was sent. A session that has ended loses the item.
boost::asio::awaitable<void> request_pane_snapshot(ServerApp app, std::string pane_id, SessionEventSender events);

// The body of "provide_snapshot": hands the snapshot to the request waiting
// under `request_id`. A request that is unknown, timed out or already
// answered is no error; only a poisoned lock fails.
VoidResult complete_snapshot_request(RemoteState& state, std::uint64_t request_id, PaneSnapshot snapshot);

}  // namespace qm::remote
