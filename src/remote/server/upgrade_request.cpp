/*
 * Collects a connection's first bytes until the HTTP request head is complete, then decides
 * whether it opens a WebSocket. feed() buffers the bytes, lets Beast's parser consume them and
 * passes the relevant fields to is_websocket_upgrade. Upgrade and NotUpgrade are final. After
 * Upgrade, request() holds copies of the target and key, and take_leftover() hands over what
 * followed the head.
 */
#include "remote/server/upgrade_request.hpp"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/rfc7230.hpp>

namespace qm::remote {

namespace http = boost::beast::http;

namespace {

constexpr std::size_t kHeaderLimit = 8 * 1024;

// Matches whole list elements without regard to case, so "keep-alive, Upgrade" contains "upgrade".
bool has_token(std::string_view list, std::string_view token) {
    return http::token_list(boost::beast::string_view(list.data(), list.size()))
        .exists(boost::beast::string_view(token.data(), token.size()));
}

std::string_view sv(boost::beast::string_view s) { return {s.data(), s.size()}; }

}  // namespace

bool is_websocket_upgrade(const UpgradeHeaders& h) {
    // Beast gives the version as major times ten plus minor: HTTP/1.0 is 10 and fails here.
    return h.method == "GET" && h.version >= 11 && has_token(h.connection, "upgrade") &&
           has_token(h.upgrade, "websocket") && h.ws_version == "13" && h.has_ws_key && !h.ws_key.empty();
}

struct UpgradeRequestReader::Impl {
    Impl() {
        parser.header_limit(kHeaderLimit);
        // Lets one put() continue past the header instead of stopping after it. With empty_body,
        // body bytes are a parse error, so they end in NotUpgrade.
        parser.eager(true);
    }
    http::request_parser<http::empty_body> parser;
    std::string buffer;  // bytes the parser has not consumed yet
    State state = State::NeedMore;
    UpgradeRequest request;
};

UpgradeRequestReader::UpgradeRequestReader() : impl_(std::make_unique<Impl>()) {}
UpgradeRequestReader::~UpgradeRequestReader() = default;

UpgradeRequestReader::State UpgradeRequestReader::feed(std::string_view bytes) {
    Impl& m = *impl_;
    // Bytes passed in after a final state are not buffered, so take_leftover() will not return
    // them; the caller has to keep those itself.
    if (m.state != State::NeedMore) return m.state;
    m.buffer.append(bytes);
    // The parser wants the whole head in one buffer; it consumes nothing until then.
    while (!m.parser.is_done()) {
        // An empty buffer reaches the parser as a null pointer, which it would
        // do arithmetic on: there is nothing to give it until more arrives.
        if (m.buffer.empty()) return m.state;
        boost::system::error_code ec;
        const std::size_t used = m.parser.put(boost::asio::buffer(m.buffer), ec);
        // Dropping just what was consumed leaves the buffer holding only the bytes after the
        // request once the parser is done.
        m.buffer.erase(0, used);
        if (ec == http::error::need_more) {
            if (m.buffer.size() > kHeaderLimit) return m.state = State::NotUpgrade;
            return m.state;
        }
        if (ec) return m.state = State::NotUpgrade;
        // Without progress or an error, another round would see the same buffer and loop forever.
        if (used == 0 && !m.parser.is_done()) return m.state;
    }
    const auto& req = m.parser.get();
    UpgradeHeaders h;
    h.method = sv(req.method_string());
    h.version = req.version();
    // A missing field reads as an empty view, which then fails the token and version tests.
    h.connection = sv(req[http::field::connection]);
    h.upgrade = sv(req[http::field::upgrade]);
    h.ws_version = sv(req[http::field::sec_websocket_version]);
    h.has_ws_key = req.find(http::field::sec_websocket_key) != req.end();
    h.ws_key = sv(req[http::field::sec_websocket_key]);
    if (!is_websocket_upgrade(h)) return m.state = State::NotUpgrade;
    m.request.target = std::string(sv(req.target()));
    m.request.key = std::string(h.ws_key);
    return m.state = State::Upgrade;
}

const UpgradeRequest& UpgradeRequestReader::request() const { return impl_->request; }

// Empties the buffer, so a second call returns an empty string.
std::string UpgradeRequestReader::take_leftover() { return std::exchange(impl_->buffer, std::string()); }

}  // namespace qm::remote
