#include "terminal/output_sink.hpp"

namespace qm::terminal {

std::shared_ptr<OutputSink> output_sink_new(std::shared_ptr<port::Channel> channel) {
    return std::make_shared<OutputSink>(std::move(channel));
}

void output_sink_push(OutputSink& sink, std::span<const std::uint8_t> bytes) {
    output_sink_push_held(sink, bytes);
    output_sink_wake(sink);
}

void output_sink_push_held(OutputSink& sink, std::span<const std::uint8_t> bytes) {
    // Counted before anything else, so that a subscription whose count was read
    // before this increment is already visible to the receiver check below.
    sink.chunks_.fetch_add(1);
    sink.deliver_to_window(bytes);
    if (sink.tx_.receiver_count() == 0) return;
    if (++sink.held_ < OutputSink::kHeldChunks) {
        sink.tx_.send_held(Chunk::copy_of(bytes));
        return;
    }
    sink.tx_.send(Chunk::copy_of(bytes));
    sink.held_ = 0;
}

void output_sink_wake(OutputSink& sink) {
    sink.tx_.wake();
    sink.held_ = 0;
}

void OutputSink::deliver_to_window(std::span<const std::uint8_t> bytes) {
    std::shared_ptr<port::Channel> full;
    {
        auto channel = channel_.lock();
        if (channel.poisoned() || !*channel) return;
        if ((*channel)->try_send_bytes(bytes) != port::SendStatus::Full) return;
        full = *channel;
    }
    // The page is behind. Wait for it without any lock, so that attach_pty and
    // everything that takes the registry lock go on meanwhile, and without
    // keeping remote receivers from what was held back for them.
    output_sink_wake(*this);
    for (;;) {
        if (closing_.load()) return;
        full->wait_for_room(kRoomPoll);
        if (closing_.load()) return;
        auto channel = channel_.lock();
        if (channel.poisoned() || !*channel) return;
        // After an attach the chunk goes to the new window, which has not seen it.
        full = *channel;
        if (full->try_send_bytes(bytes) != port::SendStatus::Full) return;
    }
}

VoidResult output_sink_set_channel(OutputSink& sink, std::shared_ptr<port::Channel> channel) {
    std::shared_ptr<port::Channel> previous;
    {
        auto current = sink.channel_.lock();
        if (current.poisoned()) return AppError::state_lock_poisoned();
        previous = std::exchange(*current, std::move(channel));
    }
    // The old channel is released here, after the lock.
    return Unit{};
}

}  // namespace qm::terminal
