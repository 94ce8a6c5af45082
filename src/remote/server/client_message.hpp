#pragma once
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "common/json_read_result.hpp"

namespace qm::remote {

// A message from a client, read from one text frame. The reader checks only form
// and range; every other check belongs to whoever acts on the message. The
// variants have constructors for the same reason as ServerMessage's.
struct ClientMessage {
    struct Hello {
        Hello(std::uint32_t proto, std::string device_id, std::string token, std::optional<std::string> client)
            : proto(proto), device_id(std::move(device_id)), token(std::move(token)), client(std::move(client)) {}
        std::uint32_t proto;
        std::string device_id;
        std::string token;
        std::optional<std::string> client;
        bool operator==(const Hello&) const = default;
    };
    struct Pair {
        Pair(std::uint32_t proto, std::string code, std::string device_name, std::string platform)
            : proto(proto), code(std::move(code)), device_name(std::move(device_name)), platform(std::move(platform)) {}
        std::uint32_t proto;
        std::string code;
        std::string device_name;
        std::string platform;
        bool operator==(const Pair&) const = default;
    };
    struct Subscribe {
        explicit Subscribe(std::string pane_id) : pane_id(std::move(pane_id)) {}
        std::string pane_id;
        bool operator==(const Subscribe&) const = default;
    };
    struct Unsubscribe {
        explicit Unsubscribe(std::string pane_id) : pane_id(std::move(pane_id)) {}
        std::string pane_id;
        bool operator==(const Unsubscribe&) const = default;
    };
    struct RequestSnapshot {
        explicit RequestSnapshot(std::string pane_id) : pane_id(std::move(pane_id)) {}
        std::string pane_id;
        bool operator==(const RequestSnapshot&) const = default;
    };
    struct CreatePane {
        explicit CreatePane(std::optional<std::string> cwd) : cwd(std::move(cwd)) {}
        std::optional<std::string> cwd;
        bool operator==(const CreatePane&) const = default;
    };
    struct ClosePane {
        explicit ClosePane(std::string pane_id) : pane_id(std::move(pane_id)) {}
        std::string pane_id;
        bool operator==(const ClosePane&) const = default;
    };
    struct Resize {
        Resize(std::string pane_id, std::uint16_t cols, std::uint16_t rows)
            : pane_id(std::move(pane_id)), cols(cols), rows(rows) {}
        std::string pane_id;
        std::uint16_t cols;
        std::uint16_t rows;
        bool operator==(const Resize&) const = default;
    };
    struct Ping {
        explicit Ping(std::int64_t t) : t(t) {}
        std::int64_t t;
        bool operator==(const Ping&) const = default;
    };

    using Variant =
        std::variant<Hello, Pair, Subscribe, Unsubscribe, RequestSnapshot, CreatePane, ClosePane, Resize, Ping>;

    template <class T>
        requires std::constructible_from<Variant, T&&>
    ClientMessage(T&& v) : value(std::forward<T>(v)) {}

    Variant value;
    bool operator==(const ClientMessage&) const = default;
};

// Reads the text of one text frame: exactly one strict JSON value (RFC 8259;
// nesting at most 127 levels, ignored members included; no lone surrogates),
// either an object tagged by its one "type" member, wherever it stands, or an
// array holding the type text and then the fields in declaration order (a
// trailing optional field may be left off). Unknown members are ignored, even
// repeated; a field given twice is refused. Integers must be written without
// fraction or exponent and fit their field. The refusal's text is for
// diagnostics only: callers answer every refusal the same way. Members and
// elements no message uses are checked but never built, so reading a message
// costs little beyond its own text.
ReadResult<ClientMessage> parse_client_message(std::string_view text);

}  // namespace qm::remote
