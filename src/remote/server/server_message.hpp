#pragma once
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "remote/panes/pane_info.hpp"
#include "remote/remote_error_code.hpp"

namespace qm::remote {

// The protocol version the server speaks and announces in "welcome".
inline constexpr std::uint32_t kProtocolVersion = 1;
inline constexpr std::string_view kServerVersion = "0.2.0";
// The feature "welcome" lists when remote resizing is allowed.
inline constexpr std::string_view kFeatureResize = "resize";

// The message of the "proto_error" that answers a text frame the reader refuses.
inline constexpr std::string_view kUnparseableMessage = "unparseable message";
// What encode_server_message gives when a message cannot be written.
inline constexpr std::string_view kEncodeFailedText =
    R"({"type":"error","code":"proto_error","message":"encode failed"})";

// Why a pane left the published list.
enum class PaneCloseReason {
    Exit,          // its shell ended
    Closed,        // closed while its window still publishes panes
    WindowClosed,  // its window no longer publishes any pane
};

// "exit", "closed", "window_closed".
std::string_view pane_close_reason_text(PaneCloseReason reason);

// A message from the server to a client, written as one JSON object with "type"
// first. The variants have constructors so that no braced aggregate temporary
// is ever written inside a co_await expression (g++ 12 destroys those twice).
struct ServerMessage {
    struct Welcome {
        Welcome(std::uint32_t proto, std::string server_version, std::string host_name,
                std::vector<std::string> features)
            : proto(proto),
              server_version(std::move(server_version)),
              host_name(std::move(host_name)),
              features(std::move(features)) {}
        std::uint32_t proto;
        std::string server_version;
        std::string host_name;
        std::vector<std::string> features;
        bool operator==(const Welcome&) const = default;
    };
    struct Paired {
        Paired(std::string device_id, std::string token) : device_id(std::move(device_id)), token(std::move(token)) {}
        std::string device_id;
        std::string token;
        bool operator==(const Paired&) const = default;
    };
    struct Panes {
        explicit Panes(std::vector<PaneInfo> panes) : panes(std::move(panes)) {}
        std::vector<PaneInfo> panes;
        bool operator==(const Panes&) const = default;
    };
    struct Snapshot {
        Snapshot(std::string pane_id, std::string serialized, std::uint16_t cols, std::uint16_t rows)
            : pane_id(std::move(pane_id)), serialized(std::move(serialized)), cols(cols), rows(rows) {}
        std::string pane_id;
        std::string serialized;
        std::uint16_t cols;
        std::uint16_t rows;
        bool operator==(const Snapshot&) const = default;
    };
    struct PaneClosed {
        PaneClosed(std::string pane_id, PaneCloseReason reason) : pane_id(std::move(pane_id)), reason(reason) {}
        std::string pane_id;
        PaneCloseReason reason;
        bool operator==(const PaneClosed&) const = default;
    };
    struct Resync {
        explicit Resync(std::string pane_id) : pane_id(std::move(pane_id)) {}
        std::string pane_id;
        bool operator==(const Resync&) const = default;
    };
    struct Error {
        Error(RemoteErrorCode code, std::string message) : code(code), message(std::move(message)) {}
        RemoteErrorCode code;
        std::string message;
        bool operator==(const Error&) const = default;
    };
    struct Pong {
        explicit Pong(std::int64_t t) : t(t) {}
        std::int64_t t;
        bool operator==(const Pong&) const = default;
    };

    using Variant = std::variant<Welcome, Paired, Panes, Snapshot, PaneClosed, Resync, Error, Pong>;

    template <class T>
        requires std::constructible_from<Variant, T&&>
    ServerMessage(T&& v) : value(std::forward<T>(v)) {}

    Variant value;
    bool operator==(const ServerMessage&) const = default;
};

// The JSON text of one text frame: compact, "type" first, the fields in wire
// order, absent values as null, strings escaped only where JSON requires it
// (\" \\ \b \t \n \f \r, other controls as \u00xx, everything else raw). Never
// fails: when writing fails it gives kEncodeFailedText.
std::string encode_server_message(const ServerMessage& message);

// An "error" message with the code's text and a copy of `message`.
ServerMessage error_message(RemoteErrorCode code, std::string_view message);

}  // namespace qm::remote
