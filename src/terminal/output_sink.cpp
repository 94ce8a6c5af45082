#include "terminal/output_sink.hpp"

#include <thread>
#include <utility>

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

namespace {

// Sends what a hold kept, in order, past the window's bound: the page asked for
// it and takes it as one piece of work.
std::uint64_t send_held(port::Channel& channel, const OutputHold& hold) {
    std::uint64_t sent = 0;
    for (const Chunk& chunk : hold.chunks())
        if (channel.send_bytes(chunk.bytes())) sent += chunk.size();
    return sent;
}

}  // namespace

void OutputSink::deliver_to_window(std::span<const std::uint8_t> bytes) {
    bool woken = false;
    for (;;) {
        std::shared_ptr<port::Channel> full;
        {
            auto window = window_.lock();
            if (window.poisoned() || !window->channel) return;
            if (window->hold) {
                if (window->hold->keep(bytes)) return;
                if (window->hold->expired(std::chrono::steady_clock::now())) {
                    // Nobody took the pane over, and the program has more to say
                    // than a hold keeps: what was held goes where the output goes.
                    window->sent += send_held(*window->channel, *window->hold);
                    window->hold.reset();
                    continue;
                }
            } else {
                port::SendStatus status = window->channel->try_send_bytes(bytes);
                if (status == port::SendStatus::Sent) window->sent += bytes.size();
                if (status != port::SendStatus::Full) return;
                full = window->channel;
            }
        }
        // The page is behind, or a move holds more than it may keep. Wait
        // without any lock, so that attach_pty and everything that takes the
        // registry lock go on meanwhile, and without keeping remote receivers
        // from what was held back for them. Then the chunk goes to whichever
        // channel is current by then: after an attach, the new window, which
        // has not seen it.
        if (!std::exchange(woken, true)) output_sink_wake(*this);
        if (closing_.load()) return;
        if (full) {
            full->wait_for_room(kRoomPoll);
        } else {
            std::this_thread::sleep_for(kRoomPoll);
        }
        if (closing_.load()) return;
    }
}

VoidResult output_sink_set_channel(OutputSink& sink, std::shared_ptr<port::Channel> channel) {
    std::shared_ptr<port::Channel> previous;
    {
        auto window = sink.window_.lock();
        if (window.poisoned()) return AppError::state_lock_poisoned();
        previous = std::exchange(window->channel, std::move(channel));
        window->sent = 0;
        if (window->hold && window->channel) window->sent = send_held(*window->channel, *window->hold);
        window->hold.reset();
    }
    // The old channel is released here, after the lock.
    return Unit{};
}

Result<std::uint64_t> output_sink_hold(OutputSink& sink) {
    auto window = sink.window_.lock();
    if (window.poisoned()) return AppError::state_lock_poisoned();
    if (!window->hold) window->hold.emplace(std::chrono::steady_clock::now());
    return window->sent;
}

bool OutputSink::orphaned_from(std::string_view label) {
    auto window = window_.lock();
    return !window.poisoned() && window->channel && window->channel->closed() &&
           window->channel->window_label() == label;
}

}  // namespace qm::terminal
