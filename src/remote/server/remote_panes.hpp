#pragma once
// The door of remote/ into the panes: what a session does to the desktop's
// panes, directly through terminal/'s pane registry, as the desktop's own pane
// commands do. A phone types into, resizes and watches the same panes the
// windows show; going through a page would make every keystroke and every chunk
// of output wait for a window's script, and would fail while no window holds
// the pane's page. Elsewhere remote/ uses only terminal/'s types (the
// PaneTable it is handed, Chunk, the output broadcast's receiver, PaneInput).
//
// Threads. The page's pane commands (app/commands_terminal.cpp) call the pane
// registry on the event-loop (GTK main) thread, and so do publish_panes and the
// window clean-up for pane_chunk_counts. The three functions below run on a
// session's strand, a runtime worker thread: they call write_pty_ahead,
// resize_pty and subscribe_pane_output at the same time as the main thread
// calls the others. That is safe because each registry function takes the
// registry lock (PaneTable::panes) only around its lookup and one quick step,
// and waits for no shell. The session waits for a full pane input
// (PaneInput::async_wait_room) and reads the output receiver (the output
// forwarder) on the same strand. A pane's own threads (reader, exit watcher,
// input writer) never take the registry lock.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "remote/remote_error_code.hpp"
#include "remote/server_app.hpp"
#include "terminal/broadcast_queue.hpp"
#include "terminal/chunk.hpp"
#include "terminal/pane_input.hpp"

namespace qm::remote {

// What became of a phone's input.
struct RemoteInputWritten {
    std::optional<RemoteErrorCode> error;
    // Set when the pane's input holds as much as it may: the session reads no
    // more from its client until this has room again.
    std::shared_ptr<terminal::PaneInput> full;
};

// Writes a phone's input to the pane through the pane's own input queue, the
// one the desktop's write_pty uses, so input from the page and from phones
// keeps one order and never waits for the pane's program. unknown_pane for an
// unknown pane, a failed write and a poisoned registry.
RemoteInputWritten remote_write_input(const ServerApp& app, const std::string& pane_id,
                                      std::span<const std::uint8_t> bytes);

// Resizes the pane's terminal to rows x cols, 0 raised to 1, and tells the
// windows (kPaneResizedEvent), so the one that shows the pane draws it at that
// size. unknown_pane as above and for a failed resize.
std::optional<RemoteErrorCode> remote_resize_pane(const ServerApp& app, const std::string& pane_id,
                                                  std::uint16_t cols, std::uint16_t rows);

// A receiver of the pane's output broadcast; none for an unknown pane and a
// poisoned registry.
std::optional<terminal::BroadcastReceiver<terminal::Chunk>> remote_subscribe_pane(const ServerApp& app,
                                                                                  const std::string& pane_id);

}  // namespace qm::remote
