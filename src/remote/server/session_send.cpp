/*
 * Encodes a server message to text and awaits its write as one frame; the three senders differ
 * only in what they do with the write's result: return it, drop it, or combine it with the error
 * code.
 */
#include "remote/server/session_send.hpp"

namespace qm::remote {

boost::asio::awaitable<bool> send_server_message(WsConnection& connection, const ServerMessage& message) {
    std::string text = encode_server_message(message);
    co_return co_await connection.send_text(std::move(text));
}

boost::asio::awaitable<void> send_error(WsConnection& connection, RemoteErrorCode code, std::string_view message) {
    std::string text = encode_server_message(error_message(code, message));
    co_await connection.send_text(std::move(text));
}

boost::asio::awaitable<bool> send_session_error(WsConnection& connection, RemoteErrorCode code,
                                                std::string_view message) {
    std::string text = encode_server_message(error_message(code, message));
    const bool sent = co_await connection.send_text(std::move(text));
    // A failed write gives false even for these three codes, and a code outside them gives false
    // even when sent.
    const bool recoverable = code == RemoteErrorCode::UnknownPane || code == RemoteErrorCode::NotPermitted ||
                             code == RemoteErrorCode::NoWindow;
    co_return sent && recoverable;
}

}  // namespace qm::remote
