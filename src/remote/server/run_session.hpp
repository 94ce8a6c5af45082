#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>

#include "remote/server/opening_gate.hpp"
#include "remote/server/server_app.hpp"
#include "remote/server/ws_connection.hpp"

namespace qm::remote {

// Opens a session on an upgraded connection and runs it to its end, closing
// the connection with a close frame without payload. Never fails.
//
// So far it carries out the opening's refusals: no first frame in time (only
// a close), a first frame that is not text ("expected hello or pair"), one
// that does not parse ("unparseable message"), remote control switched off or
// switched on anew since this connection was accepted ("remote control is
// off"), and any message but "hello" or "pair" ("authenticate first").
// Authenticating a "hello" and pairing with a "pair" are not built yet: such
// a connection is closed without an answer.
boost::asio::awaitable<void> run_session(ServerApp app, WsConnection connection, boost::asio::ip::tcp::endpoint peer,
                                         std::uint64_t generation, OpeningGate::Slot opening);

}  // namespace qm::remote
