// The pane and hand-off command rows.
#include "app/commands.hpp"
#include "common/json_read.hpp"
#include "common/json_writer.hpp"
#include "terminal/handoff.hpp"
#include "terminal/pane_registry.hpp"
#include "terminal/spawn_opts.hpp"

namespace qm::app {

void cmd_spawn_pty(CommandContext& c) {
    AppState* state = c.state();
    if (!state) return;
    std::optional<std::shared_ptr<port::Channel>> on_output;
    terminal::SpawnOpts opts;
    auto args = c.args();
    args.channel("onOutput", on_output, [&](const JsonValue& v) { return c.to_channel(v); })
        .required("opts", opts, terminal::read_spawn_opts);
    if (!args) return c.reject(args.error());
    c.answer(terminal::spawn_pty(c.app, state->panes, std::move(*on_output), opts),
             [](const std::string& id) { return json_string(id); });
}

void cmd_write_pty(CommandContext& c) {
    AppState* state = c.state();
    if (!state) return;
    std::string pane_id;
    std::vector<std::uint8_t> data;
    auto args = c.args();
    args.required("paneId", pane_id, read_text).required("data", data, read_bytes);
    if (!args) return c.reject(args.error());
    c.answer(terminal::write_pty(state->panes, pane_id, data));
}

void cmd_resize_pty(CommandContext& c) {
    AppState* state = c.state();
    if (!state) return;
    std::string pane_id;
    std::uint16_t cols = 0, rows = 0;
    auto args = c.args();
    args.required("paneId", pane_id, read_text).required("cols", cols, read_u16).required("rows", rows, read_u16);
    if (!args) return c.reject(args.error());
    c.answer(terminal::resize_pty(state->panes, pane_id, cols, rows));
}

void cmd_close_pty(CommandContext& c) {
    AppState* state = c.state();
    if (!state) return;
    std::string pane_id;
    auto args = c.args();
    args.required("paneId", pane_id, read_text);
    if (!args) return c.reject(args.error());
    c.answer(terminal::close_pty(state->panes, pane_id));
}

void cmd_list_panes(CommandContext& c) {
    AppState* state = c.state();
    if (!state) return;
    // With "orphaned": only the panes the calling window's previous page left
    // behind when it went away, which its new page takes back.
    std::optional<bool> orphaned;
    auto args = c.args();
    args.optional("orphaned", orphaned, read_bool);
    if (!args) return c.reject(args.error());
    auto ids = orphaned.value_or(false) ? terminal::orphaned_panes(state->panes, c.request.window_label)
                                        : terminal::list_panes(state->panes);
    c.answer(ids, [](const std::vector<std::string>& ids) {
        JsonWriter w;
        w.begin_array();
        for (const auto& id : ids) w.value(id);
        w.end_array();
        return w.take();
    });
}

void cmd_attach_pty(CommandContext& c) {
    AppState* state = c.state();
    if (!state) return;
    std::string pane_id;
    std::optional<std::shared_ptr<port::Channel>> on_output;
    auto args = c.args();
    args.required("paneId", pane_id, read_text).channel("onOutput", on_output, [&](const JsonValue& v) {
        return c.to_channel(v);
    });
    if (!args) return c.reject(args.error());
    c.answer(terminal::attach_pty(state->panes, pane_id, std::move(*on_output)),
             [](const std::string& key) { return json_string(key); });
}

void cmd_stash_handoff(CommandContext& c) {
    AppState* state = c.state();
    if (!state) return;
    std::string pane_id, data;
    // With "hold": the pane is on its way to another window, and its output is
    // held for that window from now on; the answer is how many bytes went to
    // this one before (null for a pane that is not registered), so the page
    // can serialise its screen again once it has drawn them all.
    std::optional<bool> hold;
    auto args = c.args();
    args.required("paneId", pane_id, read_text).required("data", data, read_text).optional("hold", hold, read_bool);
    if (!args) return c.reject(args.error());
    auto stashed = terminal::stash_handoff(state->panes, pane_id, std::move(data));
    if (!stashed || !hold.value_or(false)) return c.answer(stashed);
    c.answer(terminal::hold_pane_output(state->panes, pane_id), [](const std::optional<std::uint64_t>& sent) {
        return sent ? std::to_string(*sent) : std::string("null");
    });
}

void cmd_take_handoff(CommandContext& c) {
    AppState* state = c.state();
    if (!state) return;
    std::string pane_id;
    auto args = c.args();
    args.required("paneId", pane_id, read_text);
    if (!args) return c.reject(args.error());
    c.answer(terminal::take_handoff(state->panes, pane_id), [](const std::optional<std::string>& text) {
        return text ? json_string(*text) : std::string("null");
    });
}

}  // namespace qm::app
