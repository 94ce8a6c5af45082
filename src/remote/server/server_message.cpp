/*
 * Turns a ServerMessage into the JSON text of one frame. encode_server_message visits the variant,
 * opens the object and writes "type", then hands the same writer to the fields overload of the
 * held alternative, which adds that message's members in wire order. Each alternative needs both a
 * type_text and a fields overload, or the visit does not compile.
 */
#include "remote/server/server_message.hpp"

#include <exception>

#include "common/json_writer.hpp"

namespace qm::remote {
namespace {

using M = ServerMessage;

void fields(JsonWriter& w, const M::Welcome& m) {
    w.key("proto").value(m.proto);
    w.key("serverVersion").value(m.server_version);
    w.key("hostName").value(m.host_name);
    w.key("features").begin_array();
    // With no features the loop adds nothing and the key still appears, with an empty array.
    for (const std::string& f : m.features) w.value(f);
    w.end_array();
}

void fields(JsonWriter& w, const M::Paired& m) {
    w.key("deviceId").value(m.device_id);
    w.key("token").value(m.token);
}

void fields(JsonWriter& w, const M::Panes& m) {
    w.key("panes").begin_array();
    for (const PaneInfo& p : m.panes) serialize_pane_info(w, p);
    w.end_array();
}

// A pane without a snapshot reaches this with empty text and zero sizes, and all four keys are
// still written: "serialized" as "", "cols" and "rows" as 0.
void fields(JsonWriter& w, const M::Snapshot& m) {
    w.key("paneId").value(m.pane_id);
    w.key("serialized").value(m.serialized);
    w.key("cols").value(std::uint64_t{m.cols});
    w.key("rows").value(std::uint64_t{m.rows});
}

void fields(JsonWriter& w, const M::PaneClosed& m) {
    w.key("paneId").value(m.pane_id);
    w.key("reason").value(pane_close_reason_text(m.reason));
}

void fields(JsonWriter& w, const M::Resync& m) { w.key("paneId").value(m.pane_id); }

void fields(JsonWriter& w, const M::Error& m) {
    w.key("code").value(remote_error_code_text(m.code));
    w.key("message").value(m.message);
}

void fields(JsonWriter& w, const M::Pong& m) { w.key("t").value(m.t); }

std::string_view type_text(const M::Welcome&) { return "welcome"; }
std::string_view type_text(const M::Paired&) { return "paired"; }
std::string_view type_text(const M::Panes&) { return "panes"; }
std::string_view type_text(const M::Snapshot&) { return "snapshot"; }
std::string_view type_text(const M::PaneClosed&) { return "paneClosed"; }
std::string_view type_text(const M::Resync&) { return "resync"; }
std::string_view type_text(const M::Error&) { return "error"; }
std::string_view type_text(const M::Pong&) { return "pong"; }

}  // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a reason is added.
std::string_view pane_close_reason_text(PaneCloseReason reason) {
    switch (reason) {
        case PaneCloseReason::Exit: return "exit";
        case PaneCloseReason::Closed: return "closed";
        case PaneCloseReason::WindowClosed: return "window_closed";
    }
    return "closed";  // not reached: every reason is listed above
}

std::string encode_server_message(const ServerMessage& message) {
    // Strings that are not UTF-8 are written with U+FFFD in place of the bad
    // bytes, so the only way writing can fail is running out of memory.
    try {
        // The writer lives inside the try block, so a failure halfway discards the partial text
        // and the caller gets a complete object either way.
        JsonWriter w;
        std::visit(
            [&w](const auto& m) {
                w.begin_object();
                w.key("type").value(type_text(m));
                // Overload resolution on m picks the writer: Pong(7) adds "t" with 7 after "type"
                // with "pong".
                fields(w, m);
                w.end_object();
            },
            message.value);
        return w.take();
    } catch (const std::exception&) {
        return std::string(kEncodeFailedText);
    }
}

// The text is copied into the message, so the view need only last for this call.
ServerMessage error_message(RemoteErrorCode code, std::string_view message) {
    return ServerMessage::Error(code, std::string(message));
}

}  // namespace qm::remote
