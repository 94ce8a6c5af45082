/*
 * Turns event structs into JSON text, one object per call. Each function fills its own writer and
 * hands over the finished string, so no state is shared between calls. Members appear in the order
 * of the key calls.
 */
#include "remote/event_payloads.hpp"

#include "common/json_writer.hpp"

namespace qm::remote {
namespace {

// The key is written in both cases, so a reader finds null rather than a missing member.
void optional_text(JsonWriter& w, const char* key, const std::optional<std::string>& v) {
    w.key(key);
    if (v) w.value(*v);
    else w.null();
}

}  // namespace

// A "close_pane" without a cwd gives "cwd":null but no "requestId" member at all, so the two kinds
// of absence differ.
std::string remote_action_json(const RemoteAction& a) {
    JsonWriter w;
    w.begin_object();
    w.key("windowLabel").value(a.windowLabel);
    w.key("action").value(a.action);
    optional_text(w, "paneId", a.paneId);
    optional_text(w, "cwd", a.cwd);
    // Only a creation is answered, so only it carries the id.
    if (a.requestId) w.key("requestId").value(*a.requestId);
    w.end_object();
    return w.take();
}

std::string pairing_request_json(const PairingRequest& r) {
    JsonWriter w;
    w.begin_object();
    w.key("requestId").value(r.requestId);
    w.key("deviceName").value(r.deviceName);
    w.key("platform").value(r.platform);
    w.key("address").value(r.address);
    w.end_object();
    return w.take();
}

std::string snapshot_request_json(const SnapshotRequest& r) {
    JsonWriter w;
    w.begin_object();
    w.key("windowLabel").value(r.windowLabel);
    w.key("requestId").value(r.requestId);
    w.key("paneId").value(r.paneId);
    w.end_object();
    return w.take();
}

std::string pane_resized_json(const PaneSize& s) {
    JsonWriter w;
    w.begin_object();
    w.key("paneId").value(s.paneId);
    // The 16-bit sizes are widened explicitly, so the writer gets the same integer type as for the
    // request ids.
    w.key("cols").value(static_cast<std::uint64_t>(s.cols));
    w.key("rows").value(static_cast<std::uint64_t>(s.rows));
    w.end_object();
    return w.take();
}

// Takes a bare id because a release carries no grid size.
std::string pane_released_json(const std::string& pane_id) {
    JsonWriter w;
    w.begin_object();
    w.key("paneId").value(pane_id);
    w.end_object();
    return w.take();
}

}  // namespace qm::remote
