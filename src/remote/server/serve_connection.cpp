#include "remote/server/serve_connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "remote/remote_state.hpp"
#include "remote/server/run_session.hpp"
#include "remote/server/ws_connection.hpp"
#include "remote/server/ws_handshake.hpp"

// g++ 12 inlines Asio's allocation of this coroutine's frame (aligned_alloc,
// as the frame is large) and then mistakes the matching free for a
// mismatched delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qm::remote {
namespace {

namespace asio = boost::asio;

// Cuts the connection when the deadline passes, which also ends whatever
// handshake step is waiting on it.
asio::awaitable<void> cut_at_deadline(asio::steady_timer& deadline, TlsStream& stream) {
    auto [ec] = co_await deadline.async_wait(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    boost::system::error_code ignored;
    stream.lowest_layer().close(ignored);
}

// Cuts the connection when the opening gate drops it to make room.
asio::awaitable<void> cut_when_dropped(std::shared_ptr<async::CloseSignal> dropped, TlsStream& stream) {
    auto [ec] = co_await dropped->async_wait(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    boost::system::error_code ignored;
    stream.lowest_layer().close(ignored);
}

// Waits for the client's first bytes (its TLS hello), telling the gate that
// this opening is not a silent one, then runs the handshake.
asio::awaitable<std::optional<std::string>> first_bytes_then_handshake(TlsStream& stream, OpeningGate::Slot& opening) {
    auto [ec] = co_await stream.next_layer().async_wait(asio::ip::tcp::socket::wait_read,
                                                        asio::as_tuple(asio::use_awaitable));
    if (ec) co_return std::nullopt;
    opening.heard();
    co_return co_await accept_handshake(stream);
}

}  // namespace

asio::awaitable<void> serve_connection(asio::ip::tcp::socket socket, asio::ip::tcp::endpoint peer, ServerApp app,
                                       std::shared_ptr<asio::ssl::context> tls, std::uint64_t generation,
                                       OpeningGate::Slot opening) {
    using namespace asio::experimental::awaitable_operators;
    boost::system::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);

    TlsStream stream(std::move(socket), *tls);
    asio::steady_timer deadline(stream.get_executor(), app.state->tuning.handshake_timeout);
    auto outcome = co_await (first_bytes_then_handshake(stream, opening) || cut_at_deadline(deadline, stream) ||
                             cut_when_dropped(opening.dropped(), stream));
    if (outcome.index() != 0) co_return;
    std::optional<std::string> pending = std::get<0>(std::move(outcome));
    if (!pending) co_return;
    opening.touch();

    WsConnection connection(std::move(stream), std::move(*pending));
    co_await run_session(std::move(app), std::move(connection), peer, generation, std::move(opening));
}

}  // namespace qm::remote
