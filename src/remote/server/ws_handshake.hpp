#pragma once
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "remote/server/ws_connection.hpp"

namespace qm::remote {

// The one path the server answers, compared byte for byte.
inline constexpr std::string_view kRemotePath = "/remote";

// What a valid upgrade request for any other path gets before it is dropped.
inline constexpr std::string_view kNotFoundResponse =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found";

// Whether the upgrade may go on: the path of the request target, without its
// query, is exactly "/remote". An absolute target ("https://host/remote")
// counts by its path.
bool check_upgrade_path(std::string_view target);

// Sec-WebSocket-Accept for a client's key: base64 of the SHA-1 of the key and
// RFC 6455's GUID.
std::string websocket_accept_key(std::string_view key);

// The 101 answer: no subprotocol, no extension.
std::string upgrade_response(std::string_view key);

// The server side of the TLS handshake, then of the WebSocket opening
// handshake on "/remote". Gives the bytes read past the request (the start of
// the WebSocket stream) on success; none on any failure, after the 404 answer
// for another path and with no answer to an invalid upgrade request.
boost::asio::awaitable<std::optional<std::string>> accept_handshake(TlsStream& stream);

}  // namespace qm::remote
