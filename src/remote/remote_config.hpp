#pragma once
#include <cstdint>
#include <string_view>

#include "common/json_read_result.hpp"
#include "common/json_value.hpp"

namespace qm::remote {

// Which address the listener binds, and whether the server is announced.
enum class BindMode {
    Lan,       // 0.0.0.0, announced on the local network
    Loopback,  // 127.0.0.1, not announced
};

// "lan" or "loopback": the JSON text of a bind mode.
std::string_view serialize_bind_mode(BindMode mode);
// "Lan" or "Loopback": the name the audit log writes.
std::string_view bind_mode_name(BindMode mode);

// The server's configuration. It lives in memory only: each switch-on brings its own.
struct RemoteConfig {
    BindMode bind = BindMode::Lan;
    std::uint16_t port = 8765;  // 0 asks the system for any free port
    bool allowResize = true;

    bool operator==(const RemoteConfig&) const = default;
};

// "lan" or "loopback", compared exactly.
ReadResult<BindMode> read_bind_mode(const JsonValue& v);

// The argument "config" of remote_enable: an object with exactly one each of
// "bind", "port" (0 to 65535) and "allowResize" (other keys ignored), or an
// array of those three values in that order.
ReadResult<RemoteConfig> deserialize_remote_config(const JsonValue& v);

}  // namespace qm::remote
