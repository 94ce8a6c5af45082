#include "app/dispatch.hpp"

#include <array>
#include <exception>
#include <optional>

#include <boost/asio/post.hpp>

#include "app/commands.hpp"
#include "common/json_attachments.hpp"
#include "common/json_parse.hpp"
#include "common/json_string.hpp"
#include "common/runtime.hpp"

namespace qm::app {
namespace {

struct CommandEntry {
    std::string_view name;
    bool file_task;  // runs on the blocking pool and reads its own arguments there
    CommandBody body;
};

// In the order of the selection table below; the index is the command's number.
const std::array<CommandEntry, 28> kCommands = {{
    {"read_dir", true, &cmd_read_dir},
    {"fs_watch", true, &cmd_fs_watch},
    {"spawn_pty", false, &cmd_spawn_pty},
    {"write_pty", false, &cmd_write_pty},
    {"close_pty", false, &cmd_close_pty},
    {"pick_file", true, &cmd_pick_file},
    {"resize_pty", false, &cmd_resize_pty},
    {"list_panes", false, &cmd_list_panes},
    {"attach_pty", false, &cmd_attach_pty},
    {"fs_unwatch", true, &cmd_fs_unwatch},
    {"file_stamp", true, &cmd_file_stamp},
    {"take_handoff", false, &cmd_take_handoff},
    {"stash_handoff", false, &cmd_stash_handoff},
    {"fs_watch_dirs", true, &cmd_fs_watch_dirs},
    {"publish_panes", false, &cmd_publish_panes},
    {"remote_status", false, &cmd_remote_status},
    {"remote_enable", false, &cmd_remote_enable},
    {"read_text_file", true, &cmd_read_text_file},
    {"remote_disable", false, &cmd_remote_disable},
    {"remote_devices", false, &cmd_remote_devices},
    {"write_text_file", true, &cmd_write_text_file},
    {"provide_snapshot", false, &cmd_provide_snapshot},
    {"remote_pane_created", false, &cmd_remote_pane_created},
    {"remote_pairing_start", false, &cmd_remote_pairing_start},
    {"remote_revoke_device", false, &cmd_remote_revoke_device},
    {"remote_pairing_cancel", false, &cmd_remote_pairing_cancel},
    {"remote_pairing_respond", false, &cmd_remote_pairing_respond},
    {"remote_disconnect_session", false, &cmd_remote_disconnect_session},
}};

// Where the names of each length start in kCommands, and how many there are.
struct Bucket {
    std::uint8_t first, count;
};

constexpr Bucket bucket_of(std::size_t length) {
    switch (length) {
        case 8: return {0, 2};
        case 9: return {2, 4};
        case 10: return {6, 5};
        case 12: return {11, 1};
        case 13: return {12, 5};
        case 14: return {17, 3};
        case 15: return {20, 1};
        case 16: return {21, 1};
        case 19: return {22, 1};
        case 20: return {23, 2};
        case 21: return {25, 1};
        case 22: return {26, 1};
        case 25: return {27, 1};
        default: return {0, 0};
    }
}

// Parses the payload, runs the body and answers. On the main thread for the
// synchronous commands, on a pool thread for the file commands.
void run_command(const CommandEntry& entry, port::AppHandle& app, host::Request& request) {
    auto payload = parse_json(request.payload);
    if (!payload) {
        request.responder.reject(
            json_string("invalid args for command " + std::string(entry.name) + ": " + payload.error().text));
        return;
    }
    place_attachments(*payload, request.attachments);
    CommandContext ctx{app, request, *payload, std::string(entry.name)};
    try {
        entry.body(ctx);
    } catch (const std::exception& e) {
        request.responder.reject(json_string("command " + std::string(entry.name) + " failed: " + e.what()));
    }
}

}  // namespace

int select_command(std::string_view name) {
    if (name.size() < 8 || name.size() > 25) return -1;
    Bucket b = bucket_of(name.size());
    for (int i = b.first; i < b.first + b.count; ++i)
        if (kCommands[static_cast<std::size_t>(i)].name == name) return i;
    return -1;
}

bool invoke_handler(port::AppHandle& app, host::Request& request) {
    int index = select_command(request.cmd);
    if (index < 0) return false;
    const CommandEntry& entry = kCommands[static_cast<std::size_t>(index)];
    if (!entry.file_task) {
        run_command(entry, app, request);
        return true;
    }
    // Nobody waits for the task and nobody cancels it; it answers the request itself.
    boost::asio::post(blocking_pool(), [&entry, &app, request = std::move(request)]() mutable {
        run_command(entry, app, request);
    });
    return true;
}

}  // namespace qm::app
