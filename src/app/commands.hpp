#pragma once
// The command rows of the dispatch: each reads its arguments in order (injected
// values from the request's context, page values from the payload), runs its
// body and answers the request.
#include <memory>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "common/app_error.hpp"
#include "common/command_args.hpp"
#include "common/json_string.hpp"
#include "common/json_value.hpp"
#include "host/request.hpp"
#include "port/app_handle.hpp"
#include "remote/remote_state.hpp"

namespace qm::app {

struct CommandContext {
    port::AppHandle& app;
    host::Request& request;
    const JsonValue& payload;
    std::string name;

    CommandArgs args() const { return CommandArgs(name, payload); }

    // The managed states, or nullptr after rejecting the request.
    AppState* state();
    remote::RemoteState* remote();

    // Turns a page's channel reference into a channel bound to the calling page.
    std::optional<std::shared_ptr<port::Channel>> to_channel(const JsonValue& v) const;

    void resolve(std::string json) { request.responder.resolve(std::move(json)); }
    void reject(const std::string& text) { request.responder.reject(json_string(text)); }
    void fail(const AppError& e) { request.responder.reject(e.to_json()); }
    // Answers with the body's result: its JSON (from `to_json`), or its error.
    template <class T, class F>
    void answer(const Result<T>& r, F to_json) {
        if (r.ok()) {
            resolve(to_json(r.value()));
        } else {
            fail(r.error());
        }
    }
    void answer(const VoidResult& r) { answer(r, [](const Unit&) { return std::string("null"); }); }
};

using CommandBody = void (*)(CommandContext&);

void cmd_spawn_pty(CommandContext&);
void cmd_write_pty(CommandContext&);
void cmd_resize_pty(CommandContext&);
void cmd_close_pty(CommandContext&);
void cmd_list_panes(CommandContext&);
void cmd_attach_pty(CommandContext&);
void cmd_stash_handoff(CommandContext&);
void cmd_take_handoff(CommandContext&);

void cmd_publish_panes(CommandContext&);
void cmd_provide_snapshot(CommandContext&);
void cmd_remote_pane_created(CommandContext&);
void cmd_remote_status(CommandContext&);
void cmd_remote_enable(CommandContext&);
void cmd_remote_disable(CommandContext&);
void cmd_remote_pairing_start(CommandContext&);
void cmd_remote_pairing_cancel(CommandContext&);
void cmd_remote_pairing_respond(CommandContext&);
void cmd_remote_devices(CommandContext&);
void cmd_remote_revoke_device(CommandContext&);
void cmd_remote_disconnect_session(CommandContext&);

void cmd_read_dir(CommandContext&);
void cmd_read_text_file(CommandContext&);
void cmd_write_text_file(CommandContext&);
void cmd_file_stamp(CommandContext&);
void cmd_pick_file(CommandContext&);
void cmd_fs_watch(CommandContext&);
void cmd_fs_watch_dirs(CommandContext&);
void cmd_fs_unwatch(CommandContext&);

}  // namespace qm::app
