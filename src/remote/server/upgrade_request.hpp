#pragma once
// The opening HTTP request of a WebSocket connection. This is the one place
// that includes Beast (its HTTP parser), so the rest of the server builds
// without it.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qm::remote {

struct UpgradeRequest {
    std::string target;  // the request target as sent
    std::string key;     // Sec-WebSocket-Key
};

// Reads one request head from bytes as they arrive (headers at most 8 KiB).
class UpgradeRequestReader {
public:
    enum class State {
        NeedMore,    // the head is not complete yet
        Upgrade,     // a valid WebSocket upgrade request: request() and leftover() are set
        NotUpgrade,  // anything else, malformed or too large included
    };

    UpgradeRequestReader();
    ~UpgradeRequestReader();
    UpgradeRequestReader(const UpgradeRequestReader&) = delete;
    UpgradeRequestReader& operator=(const UpgradeRequestReader&) = delete;

    // Takes the next bytes of the connection. Once the state is not NeedMore it
    // stays as it is.
    State feed(std::string_view bytes);

    const UpgradeRequest& request() const;
    // Bytes that came after the request, which belong to the WebSocket stream.
    std::string take_leftover();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A valid upgrade request as RFC 6455 section 4.2.1 asks: GET, HTTP/1.1 or
// later, "Connection" holding the token "Upgrade", "Upgrade" holding
// "websocket", "Sec-WebSocket-Version" 13 and a "Sec-WebSocket-Key".
struct UpgradeHeaders {
    std::string_view method;
    unsigned version = 0;  // 11 for HTTP/1.1
    std::string_view connection;
    std::string_view upgrade;
    std::string_view ws_version;
    std::string_view ws_key;
    bool has_ws_key = false;
};
bool is_websocket_upgrade(const UpgradeHeaders& h);

}  // namespace qm::remote
