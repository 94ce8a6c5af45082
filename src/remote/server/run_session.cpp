#include "remote/server/run_session.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "remote/remote_state.hpp"
#include "remote/server/client_message.hpp"
#include "remote/server/session_send.hpp"

namespace qm::remote {

namespace asio = boost::asio;

asio::awaitable<void> run_session(ServerApp app, WsConnection connection, asio::ip::tcp::endpoint peer,
                                  std::uint64_t generation, OpeningGate::Slot opening) {
    using namespace asio::experimental::awaitable_operators;
    (void)peer;
    RemoteState& state = *app.state;

    asio::steady_timer deadline(connection.get_executor(), state.tuning.first_message_timeout);
    auto arrived = connection.async_wait_readable(asio::as_tuple(asio::use_awaitable));
    auto expired = deadline.async_wait(asio::as_tuple(asio::use_awaitable));
    co_await (std::move(arrived) || std::move(expired));
    std::optional<WsIncoming> first = connection.try_receive();

    if (!first) {
        // Silence until the deadline, or the stream ended: no error is sent.
    } else if (first->kind != WsIncoming::Kind::Text) {
        co_await send_error(connection, RemoteErrorCode::ProtoError, "expected hello or pair");
    } else if (auto message = parse_client_message(first->payload); !message) {
        co_await send_error(connection, RemoteErrorCode::ProtoError, kUnparseableMessage);
    } else if (!is_current_server(state, generation)) {
        // Also a connection accepted before remote control was switched off
        // and on again: it belongs to a server that no longer runs.
        co_await send_error(connection, RemoteErrorCode::ServerDisabled, "remote control is off");
    } else if (!std::holds_alternative<ClientMessage::Hello>(message->value) &&
               !std::holds_alternative<ClientMessage::Pair>(message->value)) {
        co_await send_error(connection, RemoteErrorCode::Unauthorized, "authenticate first");
    }
    opening.release();
    co_await connection.close();
}

}  // namespace qm::remote
