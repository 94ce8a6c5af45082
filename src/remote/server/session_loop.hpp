#pragma once
#include <boost/asio/awaitable.hpp>
#include <deque>
#include <memory>
#include <vector>

#include "common/close_signal.hpp"
#include "remote/panes/roster.hpp"
#include "remote/server/ws_connection.hpp"
#include "remote/server_app.hpp"

namespace qm::remote {

// The flush period of subscribed panes' output, and the clock of the idle check.
inline constexpr std::chrono::milliseconds kSessionTick{25};

// Runs an authenticated, registered session until it ends: the pane list and
// its changes, the client's messages and input, subscribed panes' output. Ends
// when `close` is raised (also before the first iteration), when the client
// goes away, breaks the protocol or stays silent past the idle limit, and when
// a write fails; sends nothing after that. `carried` holds frames the client
// sent while the opening was still waiting, handled first and in order.
// Closing the connection is the caller's.
boost::asio::awaitable<void> session_main_loop(ServerApp app, WsConnection& connection,
                                               std::shared_ptr<async::CloseSignal> close,
                                               std::deque<WsIncoming> carried);

}  // namespace qm::remote
