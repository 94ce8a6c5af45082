/*
 * Gathers the service's status from its separately locked parts, writes it as JSON and sends it to
 * the windows. The snapshot is a plain copy, so the writing and sending work without any lock.
 * Since the parts are read one after another, a change between two reads can show in one part and
 * not in the other.
 */
#include "remote/remote_status.hpp"

#include "common/json_writer.hpp"
#include "remote/remote_events.hpp"
#include "remote/remote_state.hpp"
#include "remote/sessions.hpp"

namespace qm::remote {

RemoteStatus remote_status_snapshot(RemoteState& state) {
    RemoteStatus status;
    const RemoteConfig config = current_remote_config(state);
    status.bind = config.bind;
    status.allowResize = config.allowResize;
    // The configured port stands while the server is off; a running server replaces it below with
    // the port it bound. With a configured 0, the page sees 0 while off and the port the system
    // chose while on.
    status.port = config.port;
    {
        // The inner block releases this guard before the sessions lock is taken; the state's locks
        // are solitary and must not be held together.
        auto server = state.server.lock();
        if (!server.poisoned() && server->has_value()) {
            const auto& bound = (*server)->address;
            status.enabled = true;
            status.port = bound.port();
            status.host = config.bind == BindMode::Loopback ? std::string("127.0.0.1") : bound.address().to_string();
        }
    }
    {
        auto sessions = state.sessions.lock();
        if (!sessions.poisoned()) status.sessions = session_infos(*sessions);
    }
    return status;
}

std::string remote_status_json(const RemoteStatus& s) {
    JsonWriter w;
    w.begin_object();
    w.key("enabled").value(s.enabled);
    w.key("bind").value(serialize_bind_mode(s.bind));
    w.key("allowResize").value(s.allowResize);
    w.key("port").value(static_cast<unsigned>(s.port));
    w.key("host");
    // An absent host must still write a null, because the key is already out and needs a value.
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
    w.key("devices").begin_array();
    for (const auto& device : s.devices) {
        w.begin_object();
        w.key("id").value(device.id);
        w.key("name").value(device.name);
        w.key("platform").value(device.platform);
        w.key("pairedAt").value(device.pairedAt);
        w.key("lastSeen").value(device.lastSeen);
        w.end_object();
    }
    w.end_array();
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

// The snapshot has released its locks before emit_all runs, so whatever the event sets off on this
// thread can lock the state again. The caller gets the same snapshot that was sent, not a second
// reading.
RemoteStatus emit_remote_status(RemoteEvents& events, RemoteState& state) {
    RemoteStatus status = remote_status_snapshot(state);
    (void)events.emit_all("remote-status-changed", remote_status_json(status));
    return status;
}

}  // namespace qm::remote
