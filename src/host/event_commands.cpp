// plugin:event|*: page listeners, and events a page sends to every window or one.
#include "common/command_args.hpp"
#include "common/json_read.hpp"
#include "common/json_value_write.hpp"
#include "host/host_channel.hpp"
#include "host/host_commands.hpp"

namespace qm::host {
namespace {

// Reads the event name under `key`; empty text when it passes, else the refusal.
std::string read_event_name(HostCall& c, std::string_view key, std::string& out) {
    CommandArgs args(c.cmd, c.args);
    args.required(key, out, read_text);
    if (!args) return args.error();
    // Reached only once the argument has been read, so a missing name and a badly formed one get
    // different refusals.
    if (!EventHub::valid_name(out))
        return "invalid args `" + std::string(key) + "` for command `" + c.cmd +
               "`: event names hold only letters, digits, '-', '/', ':' and '_'";
    return {};
}

// Pages emit only their own events: a forged "host://" event would make other
// windows act as though the host had asked them to close.
std::string read_emitted_name(HostCall& c, std::string& out) {
    std::string refusal = read_event_name(c, "event", out);
    if (refusal.empty() && out.starts_with("host://"))
        refusal = "invalid args `event` for command `" + c.cmd + "`: events named host://... are sent by the host only";
    return refusal;
}

// An event sent without a payload, or with arguments that are not an object, carries the JSON text
// null, so listeners get valid JSON in those cases too.
std::string payload_of(const HostCall& c) {
    const JsonValue* p = c.args.is_object() ? c.args.find("payload") : nullptr;
    return p ? write_json(*p) : std::string("null");
}

// Both arguments are checked before anything is registered, so a refused call leaves no listener
// behind. The answer is the listener's id as a plain number, which the page hands back as eventId
// to unlisten.
void listen(HostCall& c) {
    std::string event;
    if (auto e = read_event_name(c, "event", event); !e.empty()) return c.reject(e);
    std::optional<std::shared_ptr<port::Channel>> channel;
    CommandArgs args(c.cmd, c.args);
    args.channel("handler", channel, [&](const JsonValue& v) -> std::optional<std::shared_ptr<port::Channel>> {
        auto id = channel_reference_id(v);
        // The channel is built on the caller's own pipe, so events go to the page that asked.
        if (!id) return std::nullopt;
        return std::make_shared<HostChannel>(c.caller.pipe, *id);
    });
    if (!args) return c.reject(args.error());
    port::ListenerId id = c.host.events().listen_page(c.caller.label, std::move(event), std::move(*channel));
    c.resolve(std::to_string(id));
}

void unlisten(HostCall& c) {
    std::uint64_t id = 0;
    CommandArgs args(c.cmd, c.args);
    args.required("eventId", id, read_u64);
    if (!args) return c.reject(args.error());
    // The caller's label goes along so that a page can end only its own window's listeners. An id
    // that is unknown or belongs to another window changes nothing and is still answered with
    // null.
    c.host.events().unlisten_page(c.caller.label, id);
    c.resolve("null");
}

void emit(HostCall& c) {
    std::string event;
    if (auto e = read_emitted_name(c, event); !e.empty()) return c.reject(e);
    c.host.emit(event, payload_of(c));
    c.resolve("null");
}

void emit_to(HostCall& c) {
    std::string event, target;
    if (auto e = read_emitted_name(c, event); !e.empty()) return c.reject(e);
    CommandArgs args(c.cmd, c.args);
    args.required("target", target, read_text);
    if (!args) return c.reject(args.error());
    // The answer is null whether or not a window has the target label; the sender is not told.
    c.host.emit_to(target, event, payload_of(c));
    c.resolve("null");
}

// These names have to match the event rows of the command catalogue, since resolve_grants takes
// the names it grants from there.
constexpr HostRoute kRoutes[] = {
    {"plugin:event|emit", &emit},
    {"plugin:event|emit_to", &emit_to},
    {"plugin:event|listen", &listen},
    {"plugin:event|unlisten", &unlisten},
};

}  // namespace

std::span<const HostRoute> event_routes() { return kRoutes; }

}  // namespace qm::host
