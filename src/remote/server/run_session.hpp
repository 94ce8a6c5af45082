#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>

#include "remote/server/opening_gate.hpp"
#include "remote/server/server_message.hpp"
#include "remote/server/ws_connection.hpp"
#include "remote/server_app.hpp"

namespace qm::remote {

// Opens a session on an upgraded connection and runs it to its end, closing
// the connection with a close frame without payload and without waiting for
// the client's. Never fails.
//
// The first frame must come within the first-message time-out and be "hello"
// (a paired device with its token) or "pair" (the pairing code, then the
// desktop's approval in its most recently focused window). Refusals are an
// "error" then the close; an unknown device or wrong token, silence and a
// failure to store an approved device get the close alone. A connection of a
// server that was switched off, or on anew, since it was accepted finds
// remote control off. An accepted phone gets "welcome" ("paired" first when it
// paired), is listed as a session and runs the session's loop until it ends.
boost::asio::awaitable<void> run_session(ServerApp app, WsConnection connection, boost::asio::ip::tcp::endpoint peer,
                                         std::uint64_t generation, OpeningGate::Slot opening);

// "welcome" as it is at this moment: "resize" is listed while the
// configuration allows remote resizing.
ServerMessage build_welcome(const ServerApp& app);

}  // namespace qm::remote
