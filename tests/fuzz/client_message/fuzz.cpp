// Any text a client sends as a text frame. Besides the sanitizers' checks: a
// message that reads must read the same from both of its forms when its fields
// are written back out (the object with "type" last, and the array), so the two
// forms, the escapes and the integer ranges agree with each other.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "common/json_writer.hpp"
#include "remote/server/client_message.hpp"

namespace {

using qm::JsonWriter;
using C = qm::remote::ClientMessage;

// Calls field(key, value) for each field in declaration order; gives the type text.
template <class F>
std::string_view each_field(const C& message, F field) {
    return std::visit(
        [&](const auto& m) -> std::string_view {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, C::Hello>) {
                field("proto", m.proto), field("deviceId", m.device_id), field("token", m.token);
                field("client", m.client);
                return "hello";
            } else if constexpr (std::is_same_v<T, C::Pair>) {
                field("proto", m.proto), field("code", m.code), field("deviceName", m.device_name);
                field("platform", m.platform);
                return "pair";
            } else if constexpr (std::is_same_v<T, C::Subscribe>) {
                return field("paneId", m.pane_id), "subscribe";
            } else if constexpr (std::is_same_v<T, C::Unsubscribe>) {
                return field("paneId", m.pane_id), "unsubscribe";
            } else if constexpr (std::is_same_v<T, C::RequestSnapshot>) {
                return field("paneId", m.pane_id), "requestSnapshot";
            } else if constexpr (std::is_same_v<T, C::CreatePane>) {
                return field("cwd", m.cwd), "createPane";
            } else if constexpr (std::is_same_v<T, C::ClosePane>) {
                return field("paneId", m.pane_id), "closePane";
            } else if constexpr (std::is_same_v<T, C::Resize>) {
                field("paneId", m.pane_id), field("cols", m.cols), field("rows", m.rows);
                return "resize";
            } else {
                return field("t", m.t), "ping";
            }
        },
        message.value);
}

void write(JsonWriter& w, const std::string& s) { w.value(s); }
void write(JsonWriter& w, const std::optional<std::string>& s) { s ? w.value(*s) : w.null(); }
void write(JsonWriter& w, std::uint16_t n) { w.value(std::uint64_t{n}); }
void write(JsonWriter& w, std::uint32_t n) { w.value(std::uint64_t{n}); }
void write(JsonWriter& w, std::int64_t n) { w.value(n); }

std::string object_form(const C& message) {
    JsonWriter w;
    w.begin_object();
    auto type = each_field(message, [&](std::string_view key, const auto& v) {
        w.key(key);
        write(w, v);
        return 0;
    });
    w.key("type").value(type);
    w.end_object();
    return w.take();
}

std::string array_form(const C& message) {
    JsonWriter fields;
    fields.begin_array();
    auto type = each_field(message, [&](std::string_view, const auto& v) {
        write(fields, v);
        return 0;
    });
    fields.end_array();
    JsonWriter w;
    w.begin_array().value(type);
    std::string out = w.take();
    std::string rest = fields.take().substr(1);  // "a,b]" or "]"
    return out + (rest == "]" ? rest : "," + rest);
}

void reads_back_the_same(const C& message, const std::string& text) {
    auto again = qm::remote::parse_client_message(text);
    if (!again || !(*again == message)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto message = qm::remote::parse_client_message({reinterpret_cast<const char*>(data), size});
    if (!message) return 0;
    reads_back_the_same(*message, object_form(*message));
    reads_back_the_same(*message, array_form(*message));
    return 0;
}
