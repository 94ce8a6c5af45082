// The opening HTTP request: what counts as an upgrade, the path, the accept key.
#include <gtest/gtest.h>

#include "remote/server/upgrade_request.hpp"
#include "remote/server/ws_handshake.hpp"

namespace qm::remote {
namespace {

using State = UpgradeRequestReader::State;

// Builds a complete request head. Each header in `headers` must end with its own CRLF, since only
// the blank line that closes the head is added here; with "" the head ends right after Host.
std::string request(std::string_view first_line, std::string_view headers) {
    return std::string(first_line) + "\r\nHost: 127.0.0.1\r\n" + std::string(headers) + "\r\n";
}

// Upgrade is the second token of the Connection list, and the Upgrade value is in mixed case. The
// first test expects State::Upgrade from these headers, so the reader must search the list and
// ignore case.
constexpr std::string_view kUpgradeHeaders =
    "Connection: keep-alive, Upgrade\r\nUpgrade: WebSocket\r\nSec-WebSocket-Version: 13\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

TEST(UpgradeRequest, ReadsAValidUpgradeInPieces) {
    const std::string head = request("GET /remote?x=1 HTTP/1.1", kUpgradeHeaders);
    UpgradeRequestReader reader;
    // Goes byte by byte and stops before the final LF, so every shorter prefix has to answer
    // NeedMore.
    for (std::size_t i = 0; i + 1 < head.size(); ++i) ASSERT_EQ(reader.feed(head.substr(i, 1)), State::NeedMore);
    // The last read holds the end of the head and the first bytes of a frame.
    ASSERT_EQ(reader.feed(head.substr(head.size() - 1) + "\x81\x80"), State::Upgrade);
    EXPECT_EQ(reader.request().target, "/remote?x=1");
    EXPECT_EQ(reader.request().key, "dGhlIHNhbXBsZSBub25jZQ==");
    // Bytes sent before the answer belong to the WebSocket stream.
    EXPECT_EQ(reader.take_leftover(), "\x81\x80");
}

// Each text goes to a new reader in one call and must be refused at once, not answered with
// NeedMore. Most cases differ from a good upgrade in a single point, so the printed name tells
// which check failed.
TEST(UpgradeRequest, RefusesEverythingElse) {
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"plain GET", request("GET /remote HTTP/1.1", "")},
        {"HTTP/1.0", request("GET /remote HTTP/1.0", kUpgradeHeaders)},
        {"POST", request("POST /remote HTTP/1.1", kUpgradeHeaders)},
        {"no Connection token", request("GET /remote HTTP/1.1", "Connection: keep-alive\r\nUpgrade: websocket\r\n"
                                                                "Sec-WebSocket-Version: 13\r\n" + key)},
        {"other Upgrade", request("GET /remote HTTP/1.1", "Connection: Upgrade\r\nUpgrade: h2c\r\n"
                                                          "Sec-WebSocket-Version: 13\r\n" + key)},
        {"version 8", request("GET /remote HTTP/1.1", "Connection: Upgrade\r\nUpgrade: websocket\r\n"
                                                      "Sec-WebSocket-Version: 8\r\n" + key)},
        {"no key", request("GET /remote HTTP/1.1", "Connection: Upgrade\r\nUpgrade: websocket\r\n"
                                                   "Sec-WebSocket-Version: 13\r\n")},
        {"a body", request("GET /remote HTTP/1.1", std::string(kUpgradeHeaders) + "Content-Length: 3\r\n") + "abc"},
        {"not HTTP", "hello\r\n\r\n"},
        {"huge head", request("GET /remote HTTP/1.1", "X: " + std::string(9000, 'a') + "\r\n")},
    };
    for (const auto& [name, text] : cases) {
        UpgradeRequestReader reader;
        EXPECT_EQ(reader.feed(text), State::NotUpgrade) << name;
    }
    // This head never gets its blank line, so only its size can end it. A reader that waited for
    // the end would answer NeedMore and go on buffering.
    UpgradeRequestReader endless;
    EXPECT_EQ(endless.feed("GET /remote HTTP/1.1\r\nX: " + std::string(9000, 'a')), State::NotUpgrade);
}

// The path is compared exactly, with its case and without percent-decoding: "/%72emote" is refused
// although %72 is "r". A query is ignored, and an absolute URL counts by the path after its host.
TEST(UpgradePath, OnlyRemoteWithAnyQuery) {
    for (const char* ok : {"/remote", "/remote?x=1", "/remote?", "https://host:8765/remote?a=b"})
        EXPECT_TRUE(check_upgrade_path(ok)) << ok;
    for (const char* refused : {"/", "/remote/", "/Remote", "/remote/x", "/ws", "remote", "/remote#x", "//remote",
                                "/%72emote", "https://host", ""})
        EXPECT_FALSE(check_upgrade_path(refused)) << refused;
}

TEST(UpgradeResponse, AcceptKeyOfRfc6455) {
    // The example pair from RFC 6455: the key's text, not its decoded bytes, is joined with the
    // fixed GUID, hashed with SHA-1 and encoded as base64.
    EXPECT_EQ(websocket_accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_EQ(upgrade_response("dGhlIHNhbXBsZSBub25jZQ=="),
              "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
}

}  // namespace
}  // namespace qm::remote
