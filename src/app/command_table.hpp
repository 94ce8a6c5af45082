#pragma once
// Every command the pages can send, by name: adding one is a row here and its
// body in commands_*.cpp. The dispatch selects from this table, its test walks
// it, and ui/host/nativeCommands.test.ts reads the names from this file to check
// the page's commands against them, so keep one row per line as written.
#include <array>
#include <string_view>

#include "app/commands.hpp"

namespace qm::app {

struct CommandEntry {
    std::string_view name;
    bool file_task;  // runs on the blocking pool and reads its own arguments there
    CommandBody body;
};

inline constexpr std::array kCommands = {
    // Panes and their hand-off: at once, on the main thread.
    CommandEntry{"spawn_pty", false, &cmd_spawn_pty},
    CommandEntry{"write_pty", false, &cmd_write_pty},
    CommandEntry{"resize_pty", false, &cmd_resize_pty},
    CommandEntry{"close_pty", false, &cmd_close_pty},
    CommandEntry{"list_panes", false, &cmd_list_panes},
    CommandEntry{"attach_pty", false, &cmd_attach_pty},
    CommandEntry{"stash_handoff", false, &cmd_stash_handoff},
    CommandEntry{"take_handoff", false, &cmd_take_handoff},
    // Remote control: at once, on the main thread.
    CommandEntry{"publish_panes", false, &cmd_publish_panes},
    CommandEntry{"provide_snapshot", false, &cmd_provide_snapshot},
    CommandEntry{"remote_pane_created", false, &cmd_remote_pane_created},
    CommandEntry{"remote_status", false, &cmd_remote_status},
    CommandEntry{"remote_enable", false, &cmd_remote_enable},
    CommandEntry{"remote_disable", false, &cmd_remote_disable},
    CommandEntry{"remote_pairing_start", false, &cmd_remote_pairing_start},
    CommandEntry{"remote_pairing_cancel", false, &cmd_remote_pairing_cancel},
    CommandEntry{"remote_pairing_respond", false, &cmd_remote_pairing_respond},
    CommandEntry{"remote_devices", false, &cmd_remote_devices},
    CommandEntry{"remote_revoke_device", false, &cmd_remote_revoke_device},
    CommandEntry{"remote_disconnect_session", false, &cmd_remote_disconnect_session},
    // Files: tasks on the blocking pool.
    CommandEntry{"read_dir", true, &cmd_read_dir},
    CommandEntry{"read_text_file", true, &cmd_read_text_file},
    CommandEntry{"write_text_file", true, &cmd_write_text_file},
    CommandEntry{"file_stamp", true, &cmd_file_stamp},
    CommandEntry{"pick_file", true, &cmd_pick_file},
    CommandEntry{"fs_watch", true, &cmd_fs_watch},
    CommandEntry{"fs_watch_dirs", true, &cmd_fs_watch_dirs},
    CommandEntry{"fs_unwatch", true, &cmd_fs_unwatch},
};

}  // namespace qm::app
