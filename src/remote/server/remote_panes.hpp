#pragma once
// What a session does to the desktop's panes directly, through the pane
// registry, as the desktop's own pane commands do.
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
