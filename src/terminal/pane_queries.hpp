#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "common/app_error.hpp"
#include "common/keyed_hash.hpp"
#include "terminal/broadcast_queue.hpp"
#include "terminal/chunk.hpp"
#include "terminal/pane_table.hpp"

namespace qm::terminal {

// What a remote subscription to a pane gets: a receiver that sees only chunks
// sent after it was made, and the pane's chunk count read right after.
struct OutputSubscription {
    BroadcastReceiver<Chunk> rx;
    std::uint64_t seq = 0;
};

// Every registered pane's chunk count, each read when its pane's turn comes.
Result<KeyedMap<std::uint64_t>> pane_chunk_counts(PaneTable& state);

// A subscription to the pane's output, or none when the id is not registered.
// Every chunk counted after `seq` reaches the receiver (unless it lags); the
// chunk numbered `seq` may too.
Result<std::optional<OutputSubscription>> subscribe_pane_output(PaneTable& state, const std::string& pane_id);

}  // namespace qm::terminal
