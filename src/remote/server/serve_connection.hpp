#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <cstdint>
#include <memory>

#include "remote/server/opening_gate.hpp"
#include "remote/server_app.hpp"

namespace qm::remote {

// One admitted connection: no-delay on, then the TLS handshake and the
// WebSocket upgrade within the handshake deadline, then the session. A
// connection that fails or runs out of time before its upgrade is dropped
// without a word. Runs on the socket's own strand.
boost::asio::awaitable<void> serve_connection(boost::asio::ip::tcp::socket socket, boost::asio::ip::tcp::endpoint peer,
                                              ServerApp app, std::shared_ptr<boost::asio::ssl::context> tls,
                                              std::uint64_t generation, OpeningGate::Slot opening);

}  // namespace qm::remote
