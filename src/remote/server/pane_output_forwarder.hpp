#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>

#include "common/close_signal.hpp"
#include "remote/server/subscriptions.hpp"
#include "remote/sessions/session_event.hpp"
#include "terminal/broadcast_queue.hpp"
#include "terminal/chunk.hpp"

namespace qm::remote {

// Moves each chunk of the pane's output broadcast into the session's queue as
// `Output`, waiting for room, and reports chunks the broadcast overwrote before
// they were read as `Lagged`. Ends when the pane's broadcast closes (the pane
// is gone), when the session has ended, or when `stop` is raised.
boost::asio::awaitable<void> pane_output_forwarder(std::string pane_id,
                                                   terminal::BroadcastReceiver<terminal::Chunk> rx,
                                                   SessionEventSender events, std::shared_ptr<async::CloseSignal> stop);

// Starts the forwarder as a task of its own on `executor` (the session's
// strand, so its hand-overs to the session cost no thread switch).
ForwarderHandle start_pane_output_forwarder(const boost::asio::any_io_executor& executor, std::string pane_id,
                                            terminal::BroadcastReceiver<terminal::Chunk> rx,
                                            SessionEventSender events);

}  // namespace qm::remote
