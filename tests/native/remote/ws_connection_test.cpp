// A WebSocket connection over a real TLS connection on loopback, with a client
// that writes and reads raw frames, so every byte the server sends is seen.
#include "remote/server/ws_connection.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <thread>

#include "remote/crypto/identity.hpp"
#include "remote/server/tls_config.hpp"
#include "test_support.hpp"

namespace qm::remote {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using Kind = WsIncoming::Kind;

// `first` carries the FIN bit and opcode, so 0x89 is a whole ping and 0x01 a text still open. The
// length takes the shortest of three forms, big-endian: 102,400 bytes, above 0xFFFF, get the
// marker 127 and eight length bytes.
std::string client_frame(std::uint8_t first, std::string_view payload) {
    static constexpr std::uint8_t mask[4] = {0x37, 0xFA, 0x21, 0x3D};
    std::string out(1, static_cast<char>(first));
    const std::uint64_t n = payload.size();
    if (n < 126) {
        out.push_back(static_cast<char>(0x80 | n));
    } else if (n <= 0xFFFF) {
        out += {static_cast<char>(0x80 | 126), static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)};
    } else {
        out.push_back(static_cast<char>(0x80 | 127));
        for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<char>((n >> s) & 0xFF));
    }
    out.append(reinterpret_cast<const char*>(mask), 4);
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
    return out;
}

// runner_ runs io_ and with it the server's end, while the test thread drives the client through
// blocking calls, for which client_io_ need not run. Tests reach conn_ through on_strand, which
// keeps its use on one strand.
class WsConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto identity = load_or_create_identity(tmp_.path());
        ASSERT_TRUE(identity.ok());
        auto server_tls = make_server_tls_context(**identity);
        ASSERT_TRUE(server_tls.ok());
        server_tls_ = *server_tls;

        tcp::acceptor acceptor(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        // Both handshakes block until the other end answers, so the client needs its own thread;
        // on a single one the first handshake would wait forever.
        std::thread client_side([&] {
            client_.next_layer().connect(acceptor.local_endpoint());
            client_.handshake(asio::ssl::stream_base::client);
        });
        TlsStream server(acceptor.accept(asio::any_io_executor(asio::make_strand(io_))), *server_tls_);
        server.handshake(asio::ssl::stream_base::server);
        client_side.join();
        // pending_ is read here, so a fixture that wants early bytes must fill it before SetUp
        // runs. The io thread starts after conn_ exists.
        conn_.emplace(std::move(server), pending_);
        runner_ = std::thread([this] { io_.run(); });
    }

    // Runs `body` on the connection's strand and waits for its result.
    template <class F>
    auto on_strand(F body) {
        // get() blocks until the coroutine ends and rethrows what it threw. Calling this from
        // runner_ would hang, since that thread would wait for itself.
        return asio::co_spawn(conn_->get_executor(), std::move(body), asio::use_future).get();
    }

    void TearDown() override {
        boost::system::error_code ignored;
        client_.next_layer().close(ignored);
        // conn_ is destroyed on its strand while runner_ still runs, so no handler on that strand
        // can overlap the destruction.
        on_strand([this]() -> asio::awaitable<int> {
            conn_.reset();
            co_return 0;
        });
        // Once the work guard is gone, run() returns when the remaining handlers are done; joining
        // before this would hang.
        work_.reset();
        runner_.join();
    }

    std::optional<WsIncoming> receive() {
        return on_strand([this]() -> asio::awaitable<std::optional<WsIncoming>> { co_return co_await conn_->receive(); });
    }

    void send(const std::string& bytes) { asio::write(client_, asio::buffer(bytes)); }

    // Blocks until n bytes are there; a stream that ends sooner makes asio::read throw, which
    // fails the test.
    std::string read_exactly(std::size_t n) {
        std::string out(n, '\0');
        asio::read(client_, asio::buffer(out));
        return out;
    }

    // True when the server ends the TCP stream (with or without a TLS close).
    bool client_sees_end() {
        char c;
        boost::system::error_code ec;
        // A byte that still arrives gives false, so a test must first read the frames it expects.
        client_.read_some(asio::buffer(&c, 1), ec);
        return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
               ec == asio::error::connection_reset;
    }

    test::TempDir tmp_;
    std::string pending_;
    asio::io_context io_;
    // Keeps run() from returning while nothing is pending, as between two on_strand calls.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{io_.get_executor()};
    std::thread runner_;
    std::shared_ptr<asio::ssl::context> server_tls_;
    asio::io_context client_io_;
    asio::ssl::context client_tls_{asio::ssl::context::tls_client};
    asio::ssl::stream<tcp::socket> client_{client_io_, client_tls_};
    std::optional<WsConnection> conn_;
};

TEST_F(WsConnectionTest, PingsAreAnsweredAndHandedOnInOrder) {
    send(client_frame(0x89, "p1"));
    send(client_frame(0x01, "{\"type\":"));
    send(client_frame(0x89, "p2"));
    send(client_frame(0x80, "\"ping\"}"));
    send(client_frame(0x8A, "unsolicited"));
    // The second message may exceed the first message's cap.
    const std::string big(100 * 1024, '\x07');
    send(client_frame(0x82, big));

    // Both pongs are read before the first receive(), so the connection has to read and answer
    // without being asked for an item.
    EXPECT_EQ(read_exactly(4), "\x8A\x02p1");
    EXPECT_EQ(read_exactly(4), "\x8A\x02p2");

    // p2 precedes the text that began before it, because a message is handed on when its last
    // fragment arrives.
    const std::vector<std::pair<Kind, std::string>> expected = {
        {Kind::Ping, "p1"}, {Kind::Ping, "p2"}, {Kind::Text, "{\"type\":\"ping\"}"}, {Kind::Pong, "unsolicited"},
        {Kind::Binary, big}};
    for (const auto& [kind, payload] : expected) {
        auto item = receive();
        ASSERT_TRUE(item);
        EXPECT_EQ(item->kind, kind);
        EXPECT_EQ(item->payload, payload);
    }

    EXPECT_TRUE(on_strand([this]() -> asio::awaitable<bool> { co_return co_await conn_->send_text("hi"); }));
    EXPECT_EQ(read_exactly(4), "\x81\x02hi");
    EXPECT_TRUE(on_strand([this, &big]() -> asio::awaitable<bool> { co_return co_await conn_->send_binary(big); }));
    // 102,400 is 0x19000, hence 01 90 00 at the end of the eight-byte length. The explicit 10
    // keeps the zero bytes, where a plain literal would be cut.
    EXPECT_EQ(read_exactly(10), std::string("\x82\x7F\0\0\0\0\0\x01\x90\x00", 10));
    EXPECT_EQ(read_exactly(big.size()), big);
}

TEST_F(WsConnectionTest, CloseSendsAnEmptyCloseFrameAndDoesNotWait) {
    on_strand([this]() -> asio::awaitable<int> {
        co_await conn_->close();
        co_return 0;
    });
    EXPECT_EQ(read_exactly(2), std::string("\x88\x00", 2));
    // No close frame was needed from the client for the stream to end.
    EXPECT_TRUE(client_sees_end());
    EXPECT_FALSE(on_strand([this]() -> asio::awaitable<bool> { co_return co_await conn_->send_text("late"); }));
}

TEST_F(WsConnectionTest, ClientCloseIsAnsweredWithItsCode) {
    // The literal is split because b is a hex digit and would join the escape \xE8. 03 E8 is code
    // 1000; the answer repeats it without the reason, so its length is 2.
    send(client_frame(0x88, "\x03\xE8" "bye"));
    EXPECT_EQ(read_exactly(4), "\x88\x02\x03\xE8");
    auto item = receive();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->kind, Kind::Close);
    EXPECT_FALSE(receive());
    // Nothing can follow the close, not even the session's own error.
    EXPECT_FALSE(on_strand([this]() -> asio::awaitable<bool> { co_return co_await conn_->send_text("err"); }));
    on_strand([this]() -> asio::awaitable<int> {
        co_await conn_->close();
        co_return 0;
    });
    // A second close frame would arrive here as a byte and make this false.
    EXPECT_TRUE(client_sees_end());
}

TEST_F(WsConnectionTest, ProtocolBreachEndsTheStreamAndCloseStillSendsItsFrame) {
    send(std::string("\x81\x02hi", 4));  // unmasked
    EXPECT_FALSE(receive());
    on_strand([this]() -> asio::awaitable<int> {
        co_await conn_->close();
        co_return 0;
    });
    EXPECT_EQ(read_exactly(2), std::string("\x88\x00", 2));
}

TEST_F(WsConnectionTest, OversizedFirstMessageEndsTheStream) {
    // One byte over 64 KiB, sent as the first message; a later message of 100 KiB is accepted
    // above.
    send(client_frame(0x82, std::string(64 * 1024 + 1, 'x')));
    EXPECT_FALSE(receive());
}

class WsConnectionAfterUpgrade : public WsConnectionTest {
protected:
    // gtest constructs the fixture before calling SetUp, so the ping is in pending_ when conn_ is
    // made. Its 11 bytes never cross the socket.
    WsConnectionAfterUpgrade() { pending_ = client_frame(0x89, "early"); }
};

TEST_F(WsConnectionAfterUpgrade, BytesReadWithTheUpgradeRequestComeFirst) {
    send(client_frame(0x81, "later"));
    EXPECT_EQ(read_exactly(7), "\x8A\x05" "early");
    auto first = receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->payload, "early");
    auto second = receive();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->payload, "later");
}

}  // namespace
}  // namespace qm::remote
