#include "remote/server/client_message.hpp"

#include <array>
#include <span>

#include "common/json_parse.hpp"
#include "common/json_read.hpp"
#include "common/json_read_error.hpp"
#include "common/json_record.hpp"

namespace qm::remote {
namespace {

using C = ClientMessage;

// Arrays and objects nest at most this deep, the message itself being the first
// level: a phone's message never needs more, and the reader's work stays bounded.
constexpr std::size_t kMaxNesting = 127;

// Every name a message uses, the tag included; any other member is ignored by
// every message, so it is not even built. A message's text may be as large as
// a WebSocket message (64 MiB), and its tree would be many times that.
constexpr std::array<std::string_view, 13> kMemberNames = {
    "type", "proto", "deviceId", "token", "client", "code", "deviceName", "platform", "paneId", "cwd",
    "cols", "rows", "t"};
// The tag and the most fields of a message (hello's and pair's four).
constexpr std::size_t kMaxElements = 5;

// A variant's fields are read from either form by the same RecordReader; `Form`
// runs it over the object's members or over the array's elements after the tag.
template <class Form>
ReadResult<C> read_hello(Form& form) {
    std::uint32_t proto = 0;
    std::string device_id, token;
    std::optional<std::string> client;
    RecordReader r("Hello", DuplicateKeys::Reject);
    r.required("proto", proto, read_u32)
        .required("deviceId", device_id, read_text)
        .required("token", token, read_text)
        .optional("client", client, read_text)
        .trailing();
    if (auto read = form(r); !read) return read.error();
    return C(C::Hello(proto, std::move(device_id), std::move(token), std::move(client)));
}

template <class Form>
ReadResult<C> read_pair(Form& form) {
    std::uint32_t proto = 0;
    std::string code, device_name, platform;
    RecordReader r("Pair", DuplicateKeys::Reject);
    r.required("proto", proto, read_u32)
        .required("code", code, read_text)
        .required("deviceName", device_name, read_text)
        .required("platform", platform, read_text);
    if (auto read = form(r); !read) return read.error();
    return C(C::Pair(proto, std::move(code), std::move(device_name), std::move(platform)));
}

// Subscribe, Unsubscribe, RequestSnapshot and ClosePane: a pane id alone.
template <class Variant, class Form>
ReadResult<C> read_pane_request(std::string_view name, Form& form) {
    std::string pane_id;
    RecordReader r(name, DuplicateKeys::Reject);
    r.required("paneId", pane_id, read_text);
    if (auto read = form(r); !read) return read.error();
    return C(Variant(std::move(pane_id)));
}

template <class Form>
ReadResult<C> read_create_pane(Form& form) {
    std::optional<std::string> cwd;
    RecordReader r("CreatePane", DuplicateKeys::Reject);
    r.optional("cwd", cwd, read_text).trailing();
    if (auto read = form(r); !read) return read.error();
    return C(C::CreatePane(std::move(cwd)));
}

template <class Form>
ReadResult<C> read_resize(Form& form) {
    std::string pane_id;
    std::uint16_t cols = 0, rows = 0;
    RecordReader r("Resize", DuplicateKeys::Reject);
    r.required("paneId", pane_id, read_text).required("cols", cols, read_u16).required("rows", rows, read_u16);
    if (auto read = form(r); !read) return read.error();
    return C(C::Resize(std::move(pane_id), cols, rows));
}

template <class Form>
ReadResult<C> read_ping(Form& form) {
    std::int64_t t = 0;
    RecordReader r("Ping", DuplicateKeys::Reject);
    r.required("t", t, read_i64);
    if (auto read = form(r); !read) return read.error();
    return C(C::Ping(t));
}

// The tag's value names the variant, byte for byte; the fields come from `form`.
template <class Form>
ReadResult<C> read_tagged(const JsonValue& tag, Form form) {
    auto index = read_variant(tag, {"hello", "pair", "subscribe", "unsubscribe", "requestSnapshot", "createPane",
                                    "closePane", "resize", "ping"});
    if (!index) return index.error();
    switch (*index) {
        case 0: return read_hello(form);
        case 1: return read_pair(form);
        case 2: return read_pane_request<C::Subscribe>("Subscribe", form);
        case 3: return read_pane_request<C::Unsubscribe>("Unsubscribe", form);
        case 4: return read_pane_request<C::RequestSnapshot>("RequestSnapshot", form);
        case 5: return read_create_pane(form);
        case 6: return read_pane_request<C::ClosePane>("ClosePane", form);
        case 7: return read_resize(form);
        default: return read_ping(form);
    }
}

}  // namespace

ReadResult<ClientMessage> parse_client_message(std::string_view text) {
    JsonShallow shallow;
    shallow.keep_member = [](std::string_view key) {
        for (std::string_view name : kMemberNames)
            if (key == name) return true;
        return false;
    };
    shallow.max_elements = kMaxElements;
    auto parsed = parse_json_shallow(text, shallow, JsonParseOptions{kMaxNesting});
    if (!parsed) return parsed.error();
    const JsonValue& message = *parsed;

    if (message.is_object()) {
        const JsonValue::Object& members = message.as_object();
        // The tag may stand anywhere but only once; it is no field of any
        // variant, so the record reader passes over it.
        const JsonValue* tag = nullptr;
        for (const JsonMember& m : members) {
            if (m.key != "type") continue;
            if (tag) return duplicate_field("type");
            tag = &m.value;
        }
        if (!tag) return missing_field("type");
        return read_tagged(*tag, [&members](RecordReader& r) { return r.read_object(members); });
    }

    if (message.is_array()) {
        std::span<const JsonValue> elements = message.as_array();
        if (elements.empty()) return invalid_length(0, "a message type and its fields");
        return read_tagged(elements.front(),
                           [fields = elements.subspan(1)](RecordReader& r) { return r.read_elements(fields); });
    }

    return invalid_type(message, "a message object or array");
}

}  // namespace qm::remote
