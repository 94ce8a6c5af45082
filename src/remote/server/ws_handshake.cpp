#include "remote/server/ws_handshake.hpp"

#include <openssl/evp.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <array>

#include "common/base64.hpp"
#include "remote/server/upgrade_request.hpp"

namespace qm::remote {
namespace {

namespace asio = boost::asio;

constexpr std::string_view kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

bool check_upgrade_path(std::string_view target) {
    std::string_view path = target.substr(0, target.find('?'));
    for (std::string_view scheme : {"http://", "https://", "ws://", "wss://"}) {
        if (!starts_with_nocase(path, scheme)) continue;
        const std::size_t slash = path.find('/', scheme.size());
        path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
        break;
    }
    return path == kRemotePath;
}

std::string websocket_accept_key(std::string_view key) {
    std::string input(key);
    input += kWebSocketGuid;
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int len = 0;
    EVP_Digest(input.data(), input.size(), digest.data(), &len, EVP_sha1(), nullptr);
    return base64_encode(std::span<const std::uint8_t>(digest.data(), len));
}

std::string upgrade_response(std::string_view key) {
    return "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Accept: " +
           websocket_accept_key(key) + "\r\n\r\n";
}

asio::awaitable<std::optional<std::string>> accept_handshake(TlsStream& stream) {
    auto [hs] = co_await stream.async_handshake(asio::ssl::stream_base::server, asio::as_tuple(asio::use_awaitable));
    if (hs) co_return std::nullopt;

    UpgradeRequestReader reader;
    std::array<char, 4096> chunk;
    auto state = UpgradeRequestReader::State::NeedMore;
    while (state == UpgradeRequestReader::State::NeedMore) {
        auto [ec, n] = co_await stream.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
        if (ec) co_return std::nullopt;
        state = reader.feed(std::string_view(chunk.data(), n));
    }
    if (state != UpgradeRequestReader::State::Upgrade) co_return std::nullopt;

    if (!check_upgrade_path(reader.request().target)) {
        co_await asio::async_write(stream, asio::buffer(kNotFoundResponse), asio::as_tuple(asio::use_awaitable));
        co_return std::nullopt;
    }
    const std::string response = upgrade_response(reader.request().key);
    auto [ec, n] = co_await asio::async_write(stream, asio::buffer(response), asio::as_tuple(asio::use_awaitable));
    (void)n;
    if (ec) co_return std::nullopt;
    co_return reader.take_leftover();
}

}  // namespace qm::remote
