#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_error.hpp"
#include "port/app_handle.hpp"
#include "port/channel.hpp"
#include "terminal/pane.hpp"
#include "terminal/pane_table.hpp"
#include "terminal/shell_launch.hpp"
#include "terminal/spawn_opts.hpp"

namespace qm::terminal {

// The pane commands: the page's on the event-loop thread, and write_pty_ahead
// and resize_pty for a phone's session on a runtime thread at the same time
// (remote/server/remote_panes.hpp says which). Each takes the registry lock
// (`PaneTable::panes`) only around its lookup and its one quick step; nothing
// in them waits for a shell.

// 128 random bits, as for any secret a stranger must not guess: output that
// tries keys gets no answer to learn from, each wrong one is only ignored.
inline constexpr std::size_t kCommandKeyBytes = 16;

// A pane's command key: kCommandKeyBytes random bytes in lower-case hex.
Result<std::string> new_command_key();

// Draws the next number of the process-wide pane counter (1, 2, ...): "pane-N".
std::string next_pane_id();

// Starts a shell in a new terminal and registers it; `app` is kept by the
// pane's exit watcher. The reader, exit-watcher and input threads run before
// the pane enters the registry, so output (and even "pty-exit") may reach the
// page before the id does. Nothing is registered on any failure.
Result<std::string> spawn_pty(port::AppHandle& app, PaneTable& state, std::shared_ptr<port::Channel> on_output,
                              const SpawnOpts& opts, const LaunchEnv& env);
inline Result<std::string> spawn_pty(port::AppHandle& app, PaneTable& state, std::shared_ptr<port::Channel> on_output,
                                     const SpawnOpts& opts) {
    return spawn_pty(app, state, std::move(on_output), opts, LaunchEnv::from_process());
}

// Queues the bytes for the pane's terminal; never waits for its program. While
// PaneInput::kMaxWaiting or more bytes wait for a program that does not read,
// the write is refused with "io error: the pane's program is not reading its
// input (N KiB wait for it)" and nothing of it is written; the page may try
// again once the program reads.
VoidResult write_pty(PaneTable& state, const std::string& pane_id, std::span<const std::uint8_t> data);
// As write_pty, for a writer that holds back its own source instead of being
// refused: the bytes are taken however much waits, and the pane's input is
// returned, on which the writer waits for room (PaneInput::async_wait_room)
// before it takes more from its source.
Result<std::shared_ptr<PaneInput>> write_pty_ahead(PaneTable& state, const std::string& pane_id,
                                                   std::span<const std::uint8_t> data);
VoidResult resize_pty(PaneTable& state, const std::string& pane_id, std::uint16_t cols, std::uint16_t rows);
// Removes the pane, then kills its shell and releases it outside the lock. An
// unknown id is no error.
VoidResult close_pty(PaneTable& state, const std::string& pane_id);
Result<std::vector<std::string>> list_panes(PaneTable& state);
// From now on the pane's output goes to `on_output` only, starting with what
// a hold (hold_pane_output) kept back. Answers the pane's command key, which
// the attaching window needs to act on its shell's commands.
Result<std::string> attach_pty(PaneTable& state, const std::string& pane_id, std::shared_ptr<port::Channel> on_output);

// The pane is moving to another window: its output is held for the window
// that attaches next (output_sink_hold). Gives the bytes sent to the current
// window before the hold, or nothing when the id is not registered.
Result<std::optional<std::uint64_t>> hold_pane_output(PaneTable& state, const std::string& pane_id);

// The panes whose output last went to a page of window `label` that is gone
// (its web process ended, or it was loaded anew) and that no window has taken
// since: the ones that window's new page takes back.
Result<std::vector<std::string>> orphaned_panes(PaneTable& state, std::string_view label);

}  // namespace qm::terminal
