/*
 * Gathers one status value from the shared state and turns it into JSON. The snapshot copies each
 * part out under its own lock and fills the status in steps: config, listener address, identity,
 * pairing, sessions, devices. The order matters for the pairing, which is worked out from the
 * enabled flag, host and port already in the status. The JSON writers then work on that finished
 * value alone, so they need no lock, and the emit function ties both halves together.
 */
#include "remote/status/remote_status.hpp"

#include "common/json_writer.hpp"
#include "port/app_handle.hpp"
#include "remote/byte_text.hpp"
#include "remote/devices/device_registry.hpp"
#include "remote/devices/paired_devices.hpp"
#include "remote/host_info.hpp"
#include "remote/pairing/pairing.hpp"
#include "remote/pairing/pairing_link.hpp"
#include "remote/remote_state.hpp"
#include "remote/sessions/sessions.hpp"

namespace qm::remote {
namespace {

// The open pairing as the status shows it: only while its code is younger than
// its lifetime, an identity exists and the server is on with a host to dial.
std::optional<PairingInfo> pairing_info(RemoteState& state, const RemoteStatus& status) {
    std::string code;
    std::optional<std::uint64_t> seconds_left;
    {
        // The lock covers only the reading of the code and its remaining time, and is released
        // before the identity is locked. An expired code is left out of the result here but not
        // cleared from the state.
        auto pairing = state.pairing.lock();
        if (pairing.poisoned() || !pairing->has_value()) return std::nullopt;
        seconds_left = pairing_seconds_left(**pairing, state.tuning.steady_now(), state.tuning.pairing_lifetime);
        if (!seconds_left) return std::nullopt;
        code = (*pairing)->code;
    }
    std::optional<Sha256> fingerprint;
    {
        auto identity = state.identity.lock();
        if (identity.poisoned() || !*identity) return std::nullopt;
        fingerprint = (*identity)->fingerprint;
    }
    // Both fields were filled by the caller from the listener, not from the config, so a code that
    // is still young is not shown once the server is gone.
    if (!status.enabled || !status.host) return std::nullopt;
    return PairingInfo{code, *seconds_left, pairing_url(*status.host, status.port, *fingerprint, code)};
}

}  // namespace

RemoteStatus remote_status_snapshot(RemoteState& state) {
    RemoteStatus status;
    const RemoteConfig config = current_remote_config(state);
    status.bind = config.bind;
    status.allowResize = config.allowResize;
    status.port = config.port;

    // Copied out so that the server lock is free during the host lookup below. It also serves as
    // the on/off flag: with no server, `enabled` stays false and `host` stays absent.
    std::optional<boost::asio::ip::tcp::endpoint> bound;
    {
        auto server = state.server.lock();
        if (!server.poisoned() && server->has_value()) bound = (*server)->address;
    }
    if (bound) {
        status.enabled = true;
        // The port really bound wins over the configured one: with 8765 in the config and a
        // listener on 9000, the status and the pairing link both say 9000.
        status.port = bound->port();
        // The address a phone should dial: a loopback server is reached at
        // 127.0.0.1, a LAN server at this machine's address on its default
        // route, or, without one, at what the listener bound.
        if (config.bind == BindMode::Loopback) {
            status.host = "127.0.0.1";
        } else if (auto lan = local_lan_ipv4()) {
            status.host = lan->to_string();
        } else {
            status.host = bound->address().to_string();
        }
    }

    {
        auto identity = state.identity.lock();
        if (!identity.poisoned() && *identity) status.fingerprint = fingerprint_text((*identity)->fingerprint);
    }

    // Must follow the listener step above, because it reads `enabled`, `host` and `port` from this
    // status; called earlier, it would find the server off and give nothing.
    status.pairing = pairing_info(state, status);
    status.hostName = host_name();

    {
        auto sessions = state.sessions.lock();
        if (!sessions.poisoned()) status.sessions = session_infos(*sessions);
    }
    load_device_registry_once(state);
    {
        std::vector<Device> devices;
        auto registry = state.device_registry.lock();
        if (!registry.poisoned()) {
            // Only the copying needs the registry lock. It is released by hand right after, so
            // sorting and converting work on the local copies without holding up other users of
            // the registry.
            for (const auto& [id, device] : registry->devices) devices.push_back(device);
            registry.unlock();
            sort_devices(devices);
            for (const Device& d : devices) status.devices.push_back(device_info_of(d));
        }
    }
    return status;
}

std::string device_infos_json(const std::vector<DeviceInfo>& devices) {
    JsonWriter w;
    w.begin_array();
    for (const auto& device : devices) {
        w.begin_object();
        w.key("id").value(device.id);
        w.key("name").value(device.name);
        w.key("platform").value(device.platform);
        w.key("pairedAt").value(device.pairedAt);
        w.key("lastSeen").value(device.lastSeen);
        w.end_object();
    }
    w.end_array();
    return w.take();
}

std::string remote_status_json(const RemoteStatus& s) {
    JsonWriter w;
    w.begin_object();
    w.key("enabled").value(s.enabled);
    w.key("bind").value(serialize_bind_mode(s.bind));
    w.key("allowResize").value(s.allowResize);
    w.key("port").value(static_cast<unsigned>(s.port));
    w.key("host");
    // The conditional is used for its effect: exactly one value must follow the key, the text or
    // null.
    s.host ? w.value(*s.host) : w.null();
    w.key("hostName").value(s.hostName);
    w.key("fingerprint");
    s.fingerprint ? w.value(*s.fingerprint) : w.null();
    w.key("sessions").begin_array();
    for (const auto& session : s.sessions) {
        w.begin_object();
        w.key("id").value(session.id);
        w.key("deviceId").value(session.deviceId);
        w.key("deviceName").value(session.deviceName);
        w.key("address").value(session.address);
        w.key("connectedAt").value(session.connectedAt);
        w.end_object();
    }
    w.end_array();
    // The list is already serialised, so it goes in as it is; written as a string value it would
    // arrive quoted. An empty list gives [].
    w.key("devices").raw(device_infos_json(s.devices));
    w.key("pairing");
    if (s.pairing) {
        w.begin_object();
        w.key("code").value(s.pairing->code);
        w.key("secondsLeft").value(s.pairing->secondsLeft);
        w.key("payload").value(s.pairing->payload);
        w.end_object();
    } else {
        w.null();
    }
    w.end_object();
    return w.take();
}

RemoteStatus emit_remote_status(port::AppHandle& events, RemoteState& state) {
    // The value returned is the very one that was sent, so a caller's answer and the event cannot
    // differ.
    RemoteStatus status = remote_status_snapshot(state);
    events.emit("remote-status-changed", remote_status_json(status));
    return status;
}

}  // namespace qm::remote
