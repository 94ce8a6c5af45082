// The remote-control command rows.
#include "app/commands.hpp"
#include "common/json_read.hpp"
#include "remote/devices/paired_devices.hpp"
#include "remote/pairing/pairing_commands.hpp"
#include "remote/panes/pane_actions.hpp"
#include "remote/panes/pane_roster.hpp"
#include "remote/panes/roster_json.hpp"
#include "remote/panes/snapshot_relay.hpp"
#include "remote/remote_config.hpp"
#include "remote/server/remote_switch.hpp"
#include "remote/sessions/sessions.hpp"
#include "remote/status/remote_status.hpp"
#include "remote/status/status_changes.hpp"
#include "terminal/pane_queries.hpp"

namespace qm::app {

// The roster is filed under the label of the window that sent the request, not under a name taken
// from the arguments, so a page can publish only for its own window. on_window_destroyed withdraws
// rosters by window label as well.
void cmd_publish_panes(CommandContext& c) {
    auto* state = c.state();
    if (!state) return;
    auto* remote = c.remote();
    if (!remote) return;
    remote::WindowPanes roster;
    auto args = c.args();
    args.required("snapshot", roster, remote::deserialize_window_panes);
    // A malformed snapshot is rejected before publish_panes runs, so it leaves whatever was
    // published earlier untouched.
    if (!args) return c.reject(args.error());
    // The counts are taken by the body before it locks the roster, never under it.
    auto take_counts = [state]() -> Result<ChunkCounts> { return terminal::pane_chunk_counts(state->panes); };
    c.answer(remote::publish_panes(*remote, c.request.window_label, std::move(roster), take_counts));
}

// Completes the snapshot request that request_id names with the text and size the page sends back.
// The text is moved into the PaneSnapshot, so serialized must not be read after the call.
void cmd_provide_snapshot(CommandContext& c) {
    auto* remote = c.remote();
    if (!remote) return;
    std::uint64_t request_id = 0;
    std::string pane_id, serialized;
    std::uint16_t cols = 0, rows = 0;
    auto args = c.args();
    // All five arguments are required: a call without "paneId" is rejected even though the body
    // has no other use for it.
    args.required("requestId", request_id, read_u64)
        .required("paneId", pane_id, read_text)
        .required("serialized", serialized, read_text)
        .required("cols", cols, read_u16)
        .required("rows", rows, read_u16);
    if (!args) return c.reject(args.error());
    // The request id alone names the request; "paneId" is read and not used.
    c.answer(remote::complete_snapshot_request(*remote, request_id, remote::PaneSnapshot{std::move(serialized), cols, rows}));
}

// Completes a pane-creation request. "paneId" may be absent, and then an empty optional is passed
// on, so the request is completed without a pane id instead of being rejected.
void cmd_remote_pane_created(CommandContext& c) {
    auto* remote = c.remote();
    if (!remote) return;
    std::uint64_t request_id = 0;
    std::optional<std::string> pane_id;
    auto args = c.args();
    args.required("requestId", request_id, read_u64).optional("paneId", pane_id, read_text);
    if (!args) return c.reject(args.error());
    // The bool becomes the bare JSON word true or false. Passing it through json_string would give
    // the page a quoted string instead.
    c.answer(remote::complete_pane_creation(*remote, request_id, std::move(pane_id)),
             [](bool waited) { return std::string(waited ? "true" : "false"); });
}

// Takes no arguments and cannot be rejected for them. The JSON comes from the same
// remote_status_json that the enable, disable, pairing start and cancel, revoke and disconnect
// commands answer with, so a change to its form reaches all of those replies.
void cmd_remote_status(CommandContext& c) {
    auto* remote = c.remote();
    if (!remote) return;
    c.resolve(remote::remote_status_json(remote::remote_status_snapshot(*remote)));
}

// Needs the application state besides the remote state, because the ServerApp it hands over points
// at the pane registry.
void cmd_remote_enable(CommandContext& c) {
    auto* state = c.state();
    if (!state) return;
    auto* remote = c.remote();
    if (!remote) return;
    remote::RemoteConfig config;
    auto args = c.args();
    args.required("config", config, remote::deserialize_remote_config);
    if (!args) return c.reject(args.error());
    // The server's tasks reach the pages through the host, which outlives them.
    remote::ServerApp server{remote, &c.app, &state->panes};
    c.answer(remote::enable_remote(server, config), remote::remote_status_json);
}

void cmd_remote_disable(CommandContext& c) {
    auto* remote = c.remote();
    if (!remote) return;
    c.answer(remote::disable_remote(c.app, *remote), remote::remote_status_json);
}

void cmd_remote_pairing_start(CommandContext& c) {
    auto* remote = c.remote();
    if (!remote) return;
    c.answer(remote::start_pairing(c.app, *remote), remote::remote_status_json);
}

void cmd_remote_pairing_cancel(CommandContext& c) {
    auto* remote = c.remote();
    if (!remote) return;
    c.answer(remote::cancel_pairing(c.app, *remote), remote::remote_status_json);
}

// Both arguments are required, so the initial false of approve never stands in for a missing
// decision. The page gets null whatever request_id named, and learns nothing here about the
// outcome.
void cmd_remote_pairing_respond(CommandContext& c) {
    auto* remote = c.remote();
    if (!remote) return;
    std::uint64_t request_id = 0;
    bool approve = false;
    auto args = c.args();
    args.required("requestId", request_id, read_u64).required("approve", approve, read_bool);
    if (!args) return c.reject(args.error());
    remote::respond_pairing(*remote, request_id, approve);
    c.resolve("null");
}

// Takes a whole status snapshot and serialises only its device list.
void cmd_remote_devices(CommandContext& c) {
    auto* remote = c.remote();
    if (!remote) return;
    c.resolve(remote::device_infos_json(remote::remote_status_snapshot(*remote).devices));
}

void cmd_remote_revoke_device(CommandContext& c) {
    auto* remote = c.remote();
    if (!remote) return;
    std::string device_id;
    auto args = c.args();
    args.required("deviceId", device_id, read_text);
    if (!args) return c.reject(args.error());
    c.answer(remote::revoke_device(c.app, *remote, device_id), remote::remote_status_json);
}

// Ends one session by its number, where cmd_remote_revoke_device goes by a device's text id.
void cmd_remote_disconnect_session(CommandContext& c) {
    auto* remote = c.remote();
    if (!remote) return;
    std::uint64_t session_id = 0;
    auto args = c.args();
    args.required("sessionId", session_id, read_u64);
    if (!args) return c.reject(args.error());
    c.answer(remote::disconnect_session(c.app, *remote, session_id), remote::remote_status_json);
}

}  // namespace qm::app
