#pragma once
#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "remote/remote_error_code.hpp"
#include "remote/server/server_message.hpp"
#include "remote/server/ws_connection.hpp"

namespace qm::remote {

// Writes the message as one text frame and waits until it is sent; false when
// it could not be.
boost::asio::awaitable<bool> send_server_message(WsConnection& connection, const ServerMessage& message);

// An "error" message, as the opening sends it: whether it arrived is not looked at.
boost::asio::awaitable<void> send_error(WsConnection& connection, RemoteErrorCode code, std::string_view message);

// An "error" message, as an authenticated session sends it: true when the
// session may go on, which is only when it was sent and the code is one a
// session survives (unknown_pane, not_permitted, no_window).
boost::asio::awaitable<bool> send_session_error(WsConnection& connection, RemoteErrorCode code,
                                                std::string_view message);

}  // namespace qm::remote
