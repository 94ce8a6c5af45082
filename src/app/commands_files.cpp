// The file command rows: each runs as a task on the blocking pool and reads its
// own arguments there.
#include "app/commands.hpp"
#include "common/json_read.hpp"
#include "files/dir_listing.hpp"
#include "files/file_stamp.hpp"
#include "files/text_file.hpp"
#include "files/text_save.hpp"
#include "files/watch_commands.hpp"

namespace qm::app {

void cmd_read_dir(CommandContext& c) {
    std::optional<std::string> path;
    auto args = c.args();
    args.optional("path", path, read_text);
    if (!args) return c.reject(args.error());
    c.answer(files::read_dir(path), [](const files::DirListing& l) { return files::to_json(l); });
}

void cmd_read_text_file(CommandContext& c) {
    std::string path;
    auto args = c.args();
    args.required("path", path, read_text);
    if (!args) return c.reject(args.error());
    auto file = files::read_text_file_checked(path);
    if (!file) return c.fail(file.error());
    c.request.responder.resolve(files::to_split_json(std::move(*file)));
}

void cmd_write_text_file(CommandContext& c) {
    std::string path, content;
    std::optional<files::FileStamp> expected;
    auto args = c.args();
    args.required("path", path, read_text)
        .required("content", content, read_text)
        .optional("expected", expected, files::read_file_stamp);
    if (!args) return c.reject(args.error());
    c.answer(files::write_text_file_atomic(path, content, expected),
             [](const std::optional<files::FileStamp>& s) { return files::to_json(s); });
}

void cmd_file_stamp(CommandContext& c) {
    std::string path;
    auto args = c.args();
    args.required("path", path, read_text);
    if (!args) return c.reject(args.error());
    c.answer(files::file_stamp(path), [](const std::optional<files::FileStamp>& s) { return files::to_json(s); });
}

// The dialog runs on the main loop and answers from there: this task returns at
// once and holds no worker while the user chooses.
void cmd_pick_file(CommandContext& c) {
    port::DialogService* dialogs = c.app.dialogs();
    if (!dialogs) return c.resolve("null");  // no dialog to show: nothing was chosen
    auto responder = std::make_shared<host::Responder>(std::move(c.request.responder));
    dialogs->pick_file(port::OpenFileDialog{"Insert file path"}, [responder](std::optional<std::string> path) {
        responder->resolve(path ? json_string(*path) : std::string("null"));
    });
}

void cmd_fs_watch(CommandContext& c) {
    AppState* state = c.state();
    if (!state) return;
    std::optional<std::shared_ptr<port::Channel>> on_change;
    auto args = c.args();
    args.channel("onChange", on_change, [&](const JsonValue& v) { return c.to_channel(v); });
    if (!args) return c.reject(args.error());
    c.answer(files::fs_watch(state->watches, c.request.window_label, std::move(*on_change)));
}

void cmd_fs_watch_dirs(CommandContext& c) {
    AppState* state = c.state();
    if (!state) return;
    std::vector<std::string> dirs;
    auto args = c.args();
    args.required("dirs", dirs, read_text_list);
    if (!args) return c.reject(args.error());
    // Null as always when every folder could be watched; else the folders the
    // system's limit of watches left out, for the page to show.
    c.answer(files::fs_watch_dirs(state->watches, c.request.window_label, dirs), [](const std::vector<std::string>& refused) {
        if (refused.empty()) return std::string("null");
        JsonWriter w;
        w.begin_array();
        for (const std::string& dir : refused) w.value(dir);
        w.end_array();
        return w.take();
    });
}

void cmd_fs_unwatch(CommandContext& c) {
    AppState* state = c.state();
    if (!state) return;
    c.answer(files::fs_unwatch(state->watches, c.request.window_label));
}

}  // namespace qm::app
