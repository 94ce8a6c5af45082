#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "common/app_error.hpp"
#include "common/poison_mutex.hpp"
#include "port/channel.hpp"
#include "terminal/broadcast_queue.hpp"
#include "terminal/chunk.hpp"
#include "terminal/output_hold.hpp"

namespace qm::terminal {

// A pane's output fan-out, shared by the pane's registry entry and its reader
// thread: the window that shows the pane gets every chunk over its output
// channel, remote subscribers get a copy through the broadcast queue, and
// every chunk is counted.
class OutputSink {
public:
    // Chunks a remote subscriber may fall behind before it loses the oldest.
    static constexpr std::size_t kQueueCapacity = 128;
    // How long a reader waiting for room in a full page sleeps before it looks
    // again whether the channel was replaced or the pane closed.
    static constexpr std::chrono::milliseconds kRoomPoll{25};
    // Chunks held back from sleeping remote receivers at most, while the
    // reader has more output at hand (output_sink_push_held).
    static constexpr unsigned kHeldChunks = 4;

    explicit OutputSink(std::shared_ptr<port::Channel> channel)
        : tx_(kQueueCapacity), window_(Window{std::move(channel), 0, std::nullopt}) {}
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    // Chunks pushed so far.
    std::uint64_t chunks() const { return chunks_.load(); }

    // A new receiver of the broadcast queue (the caller reads the count after).
    BroadcastReceiver<Chunk> subscribe() { return tx_.subscribe(); }

    // The pane has left the registry: a push waiting for room in the page gives
    // up, since no window will show this pane again.
    void close() { closing_.store(true); }

    // True when the pane's output last went to a page of window `label` that
    // has gone away (its channel closed) and no window has attached since.
    bool orphaned_from(std::string_view label);

    // For tests of the paths that must cope with a poisoned channel lock.
    void poison_channel_lock_for_test() { window_.poison_for_test(); }

private:
    friend void output_sink_push(OutputSink& sink, std::span<const std::uint8_t> bytes);
    friend void output_sink_push_held(OutputSink& sink, std::span<const std::uint8_t> bytes);
    friend void output_sink_wake(OutputSink& sink);
    friend VoidResult output_sink_set_channel(OutputSink& sink, std::shared_ptr<port::Channel> channel);
    friend Result<std::uint64_t> output_sink_hold(OutputSink& sink);

    // The window's side of the sink: its channel, what went out on it, and the
    // output held back while the pane moves.
    struct Window {
        std::shared_ptr<port::Channel> channel;
        std::uint64_t sent = 0;  // bytes queued on `channel`
        std::optional<OutputHold> hold;
    };

    void deliver_to_window(std::span<const std::uint8_t> bytes);

    BroadcastSender<Chunk> tx_;
    PoisonMutex<Window> window_;
    std::atomic<std::uint64_t> chunks_{0};
    std::atomic<bool> closing_{false};
    unsigned held_ = 0;  // chunks sent since receivers were last woken; the reader thread's
};

std::shared_ptr<OutputSink> output_sink_new(std::shared_ptr<port::Channel> channel);

// Counts the chunk, hands it to the window's channel and, while a remote
// receiver exists, puts a copy into the broadcast queue. Only the pane's reader
// thread calls it. While the page has no room, it waits with no lock held and
// then sends the same chunk to whichever channel is current by then; the wait
// ends when the channel closes or the pane closes.
void output_sink_push(OutputSink& sink, std::span<const std::uint8_t> bytes);

// As output_sink_push, for a reader with more output at hand: remote receivers
// that sleep are woken once for up to kHeldChunks chunks rather than for each.
// The reader calls output_sink_wake before it waits for output; a push that
// waits for room in the page wakes them first.
void output_sink_push_held(OutputSink& sink, std::span<const std::uint8_t> bytes);
void output_sink_wake(OutputSink& sink);

// Replaces the window's channel (the old one is released). Output held for a
// move goes out on the new channel first. Called under the registry lock;
// never waits, since a push holds the channel lock only to queue or to learn
// that the page is full.
VoidResult output_sink_set_channel(OutputSink& sink, std::shared_ptr<port::Channel> channel);

// Holds the pane's output back for the window that takes the pane over (see
// OutputHold) and tells how many bytes went out on the current channel before
// the hold: once the page has drawn that many, its screen is complete. A hold
// already on goes on.
Result<std::uint64_t> output_sink_hold(OutputSink& sink);

}  // namespace qm::terminal
