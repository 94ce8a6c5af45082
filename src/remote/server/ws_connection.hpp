#pragma once
// One WebSocket connection over TLS, after its upgrade, as a session uses it.
//
// The framing is our own (ws_frame.hpp) rather than Beast's websocket stream,
// because the session needs three things Beast does not give: its read answers
// pings inside the read and never returns them, so a ping as the first frame
// could not be refused and a ping-only client could not count as active; its
// close always waits for the client's close frame and then for the TLS
// shutdown, where a session must send its close frame and let go; and it has
// one size limit for messages, none for single frames.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <memory>
#include <optional>
#include <string>

#include "remote/server/ws_frame.hpp"
#include "remote/server/ws_inbox.hpp"

namespace qm::remote {

using TlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

namespace detail {
class WsCore;
}

// Cuts a connection at once, with a reset: what waits to be sent is dropped
// and a write waiting for the client ends. For a client that stops reading,
// which nothing else ends. Call on the connection's executor; does nothing
// once the connection is gone.
class WsCutter {
public:
    void cut() const;

private:
    friend class WsConnection;
    explicit WsCutter(std::weak_ptr<detail::WsCore> core) : core_(std::move(core)) {}
    std::weak_ptr<detail::WsCore> core_;
};

// Incoming frames are read ahead by a reader task of the connection: pings are
// answered there (and still handed on), and a client's close frame is answered
// and ends the stream. Every member must be called on the connection's
// executor, the strand the stream was made on, and the sends one at a time.
class WsConnection {
public:
    // Takes a stream whose TLS handshake and upgrade are complete, with the bytes
    // already read past the upgrade request, and starts reading.
    WsConnection(TlsStream stream, std::string pending, WsLimits limits = {});
    WsConnection(WsConnection&&) noexcept;
    WsConnection& operator=(WsConnection&&) = delete;
    // Without a close() first, the connection is cut at once.
    ~WsConnection();

    boost::asio::any_io_executor get_executor() const;

    // Completes once a frame waits or the stream has ended. Takes nothing.
    template <class Token = boost::asio::use_awaitable_t<>>
    auto async_wait_readable(Token&& token = {}) {
        return inbox_->async_wait_readable(std::forward<Token>(token));
    }
    std::optional<WsIncoming> try_receive() { return inbox_->try_pop(); }
    // Whether the wait above would complete at once: a frame waits or the stream ended.
    bool readable() const { return inbox_->readable(); }
    // Whether the stream is over and every frame was taken.
    bool ended() const { return inbox_->drained(); }
    // The next frame; none once the stream ended, failed or broke the protocol.
    boost::asio::awaitable<std::optional<WsIncoming>> receive();

    // Each writes one whole frame and waits until it is sent; false when it
    // could not be, also after either side sent its close frame.
    boost::asio::awaitable<bool> send_text(std::string text);
    boost::asio::awaitable<bool> send_binary(std::string bytes);

    // Sends a close frame without payload (unless one was sent already), then
    // lets go without waiting for the client's: the connection finishes on its
    // own, closing its socket once the client has closed or after a short grace.
    boost::asio::awaitable<void> close();

    WsCutter cutter() const { return WsCutter(core_); }

private:
    std::shared_ptr<detail::WsCore> core_;
    std::shared_ptr<WsInbox> inbox_;
};

}  // namespace qm::remote
