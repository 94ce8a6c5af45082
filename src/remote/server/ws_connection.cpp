#include "remote/server/ws_connection.hpp"

#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <vector>

#include "common/wait_list.hpp"

namespace qm::remote {
namespace detail {

namespace asio = boost::asio;
using asio::awaitable;

// How long a closed connection waits for the client to finish its side before
// the socket is cut. Closing at once would turn bytes still unread into a
// reset, which can destroy the close frame before the client reads it. Once it
// has passed, the cut is a reset too: a client that neither reads nor closes
// would otherwise keep the socket in the kernel after we let go, with what it
// never read, for a minute or more (FIN-WAIT-1 or -2).
constexpr std::chrono::seconds kCloseGrace{2};
// Frames up to this size go out as one write, so a small message is one TLS
// record and one TCP segment.
constexpr std::size_t kCoalesceLimit = 64 * 1024;
constexpr std::size_t kReadChunk = 16 * 1024;
constexpr std::size_t kMaxReadChunk = 1 << 20;
// A buffer grown for one large frame is given back once it is empty again.
constexpr std::size_t kKeptBufferCapacity = 256 * 1024;

class WsCore : public std::enable_shared_from_this<WsCore> {
public:
    WsCore(TlsStream stream, std::string pending, WsLimits limits, std::shared_ptr<WsInbox> inbox)
        : stream_(std::move(stream)),
          buf_(pending.begin(), pending.end()),
          limits_(limits),
          assembler_(limits),
          inbox_(std::move(inbox)),
          linger_(stream_.get_executor()) {}

    void start() { asio::co_spawn(stream_.get_executor(), read_loop(shared_from_this()), asio::detached); }

    asio::any_io_executor executor() { return stream_.get_executor(); }

    awaitable<bool> write_frame(WsOpcode op, std::string payload) {
        co_await acquire_writer();
        bool ok = false;
        if (!close_sent_ && !write_failed_) {
            if (op == WsOpcode::Close) close_sent_ = true;  // nothing may follow it, not even a pong
            std::string header = encode_ws_frame_header(op, payload.size());
            boost::system::error_code ec;
            if (payload.size() <= kCoalesceLimit) {
                header += payload;
                auto [e, n] = co_await asio::async_write(stream_, asio::buffer(header), asio::as_tuple(asio::use_awaitable));
                ec = e;
                (void)n;
            } else {
                std::array<asio::const_buffer, 2> parts{asio::buffer(header), asio::buffer(payload)};
                auto [e, n] = co_await asio::async_write(stream_, parts, asio::as_tuple(asio::use_awaitable));
                ec = e;
                (void)n;
            }
            if (ec) write_failed_ = true;
            ok = !ec;
        }
        release_writer();
        co_return ok;
    }

    awaitable<void> close() {
        if (closing_) co_return;
        closing_ = true;
        inbox_->abandon();
        // The grace also bounds the close frame's own write to a client that reads nothing.
        linger_.expires_after(kCloseGrace);
        auto self = shared_from_this();
        linger_.async_wait([self](boost::system::error_code ec) {
            if (!ec) self->cut();
        });
        co_await write_frame(WsOpcode::Close, std::string());
        co_await send_close_notify();
        boost::system::error_code ignored;
        stream_.lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        if (reader_done_) close_socket();
    }

    void cut() {
        inbox_->abandon();
        closing_ = true;
        boost::system::error_code ignored;
        stream_.lowest_layer().set_option(asio::socket_base::linger(true, 0), ignored);
        close_socket();
    }

    // The session let go without closing: cut the connection.
    void abandon() {
        inbox_->abandon();
        if (closing_) return;
        closing_ = true;
        close_socket();
    }

private:
    enum class ReadEnd { Ended, Broken, PeerClosed };

    static awaitable<void> read_loop(std::shared_ptr<WsCore> self) {
        const ReadEnd end = co_await self->read_frames();
        self->inbox_->finish();
        if (end == ReadEnd::Broken) co_await self->drain_raw();
        self->reader_done_ = true;
        if (self->closing_) self->close_socket();
    }

    // Reads frames until the stream ends, breaks the protocol or the client's
    // close frame arrives. Once closing, frames are read and dropped, so the
    // client's answer to our close frame is seen and the socket closed then.
    awaitable<ReadEnd> read_frames() {
        for (;;) {
            if (!closing_ && !inbox_->has_room()) {
                co_await inbox_->async_wait_room(asio::use_awaitable);
                continue;
            }
            const auto avail = std::span<const std::uint8_t>(buf_).subspan(pos_);
            const WsHeaderRead hr = read_ws_frame_header(avail, limits_.max_frame);
            if (hr.state == WsHeaderRead::State::Invalid) co_return ReadEnd::Broken;
            if (hr.state == WsHeaderRead::State::NeedMore) {
                if (!co_await read_more(0)) co_return ReadEnd::Ended;
                continue;
            }
            const WsFrameHeader h = hr.header;
            if (!closing_ && !assembler_.admit(h)) co_return ReadEnd::Broken;
            const std::size_t total = h.size + static_cast<std::size_t>(h.length);
            while (buf_.size() - pos_ < total)
                if (!co_await read_more(total - (buf_.size() - pos_))) co_return ReadEnd::Ended;

            std::string payload(reinterpret_cast<const char*>(buf_.data() + pos_ + h.size), h.length);
            consume(total);
            unmask_ws_payload(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(payload.data()), payload.size()),
                              h.mask);

            if (closing_) {
                if (h.opcode == WsOpcode::Close) co_return ReadEnd::PeerClosed;
                continue;
            }
            auto step = assembler_.take(h, std::move(payload));
            if (step.outcome == WsMessageAssembler::Outcome::Invalid) co_return ReadEnd::Broken;
            if (step.outcome == WsMessageAssembler::Outcome::Partial) continue;

            WsIncoming item = std::move(*step.item);
            if (item.kind == WsIncoming::Kind::Ping) {
                co_await write_frame(WsOpcode::Pong, item.payload);
            } else if (item.kind == WsIncoming::Kind::Close) {
                // Answer with the client's status code alone, as RFC 6455 suggests.
                co_await write_frame(WsOpcode::Close, item.payload.substr(0, 2));
                inbox_->push(std::move(item));
                co_return ReadEnd::PeerClosed;
            }
            inbox_->push(std::move(item));
        }
    }

    // After a protocol failure nothing can be parsed any more; bytes are read and
    // dropped until the client closes or the socket is cut.
    awaitable<void> drain_raw() {
        std::array<std::uint8_t, kReadChunk> scratch;
        for (;;) {
            auto [ec, n] = co_await stream_.async_read_some(asio::buffer(scratch), asio::as_tuple(asio::use_awaitable));
            (void)n;
            if (ec) co_return;
        }
    }

    // Ends our side of TLS properly, so the session stays resumable (OpenSSL
    // forgets sessions of connections dropped without it) and the client sees a
    // clean end. With the client's close_notify marked as received, OpenSSL
    // sends ours and returns at once instead of reading for the answer; the mark
    // is taken back so the reader still sees what the client sends last.
    awaitable<void> send_close_notify() {
        co_await acquire_writer();
        if (!write_failed_) {
            SSL* ssl = stream_.native_handle();
            const int before = SSL_get_shutdown(ssl);
            SSL_set_shutdown(ssl, before | SSL_RECEIVED_SHUTDOWN);
            auto [ec] = co_await stream_.async_shutdown(asio::as_tuple(asio::use_awaitable));
            SSL_set_shutdown(ssl, (before & SSL_RECEIVED_SHUTDOWN) | SSL_SENT_SHUTDOWN);
            if (ec) write_failed_ = true;
        }
        release_writer();
    }

    // Reads at least one more byte into the buffer; false at the end of the stream or on an error.
    awaitable<bool> read_more(std::size_t needed) {
        const std::size_t chunk = std::clamp(needed, kReadChunk, kMaxReadChunk);
        const std::size_t old = buf_.size();
        buf_.resize(old + chunk);
        auto [ec, n] =
            co_await stream_.async_read_some(asio::buffer(buf_.data() + old, chunk), asio::as_tuple(asio::use_awaitable));
        buf_.resize(old + (ec ? 0 : n));
        co_return !ec && n > 0;
    }

    void consume(std::size_t n) {
        pos_ += n;
        if (pos_ == buf_.size()) {
            pos_ = 0;
            buf_.clear();
            if (buf_.capacity() > kKeptBufferCapacity) std::vector<std::uint8_t>().swap(buf_);
        } else if (pos_ >= kReadChunk) {
            buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(pos_));
            pos_ = 0;
        }
    }

    awaitable<void> acquire_writer() {
        auto free = [this] { return !writing_; };
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(gate_mutex_);
                if (!writing_) {
                    writing_ = true;
                    break;
                }
            }
            co_await gate_.async_wait(free, asio::use_awaitable);
        }
    }

    void release_writer() {
        std::lock_guard<std::mutex> lock(gate_mutex_);
        writing_ = false;
        gate_.wake_all();
    }

    void close_socket() {
        linger_.cancel();
        boost::system::error_code ignored;
        stream_.lowest_layer().close(ignored);
    }

    TlsStream stream_;
    std::vector<std::uint8_t> buf_;
    std::size_t pos_ = 0;
    WsLimits limits_;
    WsMessageAssembler assembler_;
    std::shared_ptr<WsInbox> inbox_;
    asio::steady_timer linger_;

    // Our frames go out one at a time: the session's and the reader's pongs.
    std::mutex gate_mutex_;
    bool writing_ = false;
    async::WaitList gate_{gate_mutex_};

    bool close_sent_ = false;
    bool write_failed_ = false;
    bool closing_ = false;      // close() ran or the session let go
    bool reader_done_ = false;  // nothing more will be read
};

}  // namespace detail

WsConnection::WsConnection(TlsStream stream, std::string pending, WsLimits limits)
    : inbox_(std::make_shared<WsInbox>()) {
    core_ = std::make_shared<detail::WsCore>(std::move(stream), std::move(pending), limits, inbox_);
    core_->start();
}

WsConnection::WsConnection(WsConnection&&) noexcept = default;

WsConnection::~WsConnection() {
    if (!core_) return;
    inbox_->abandon();
    auto core = std::move(core_);
    auto executor = core->executor();
    boost::asio::dispatch(executor, [core = std::move(core)] { core->abandon(); });
}

boost::asio::any_io_executor WsConnection::get_executor() const { return core_->executor(); }

boost::asio::awaitable<std::optional<WsIncoming>> WsConnection::receive() {
    for (;;) {
        if (auto item = inbox_->try_pop()) co_return item;
        if (inbox_->drained()) co_return std::nullopt;
        co_await inbox_->async_wait_readable(boost::asio::use_awaitable);
    }
}

boost::asio::awaitable<bool> WsConnection::send_text(std::string text) {
    return core_->write_frame(WsOpcode::Text, std::move(text));
}

boost::asio::awaitable<bool> WsConnection::send_binary(std::string bytes) {
    return core_->write_frame(WsOpcode::Binary, std::move(bytes));
}

boost::asio::awaitable<void> WsConnection::close() { return core_->close(); }

void WsCutter::cut() const {
    if (auto core = core_.lock()) core->cut();
}

}  // namespace qm::remote
