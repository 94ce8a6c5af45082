/*
 * A channel tied to one page through a weak reference to its pipe and the pipe's generation at
 * construction. Sends, waits and the closed check all pass that generation on, so the channel
 * never moves to a later one.
 */
#pragma once
// Internal to the host: a channel into one page through its view pipe.
#include <atomic>
#include <memory>
#include <string>

#include "port/channel.hpp"
#include "host/view_pipe.hpp"

namespace qm::host {

class HostChannel final : public port::Channel {
public:
    // The pipe must not be null, because its generation is read here.
    HostChannel(std::shared_ptr<ViewPipe> pipe, std::uint64_t id, std::string window_label = {})
        : pipe_(pipe), id_(id), generation_(pipe->generation()), window_label_(std::move(window_label)) {}

    bool send_json(std::string json) override;
    bool send_bytes(std::span<const std::uint8_t> bytes) override;
    port::SendStatus try_send_bytes(std::span<const std::uint8_t> bytes) override;
    port::SendStatus try_send_json(std::string json) override;
    bool wait_for_room(std::chrono::milliseconds timeout) override;
    bool closed() const override;
    std::string_view window_label() const override { return window_label_; }

private:
    port::SendStatus push(ViewPipe::Kind kind, std::string body, bool bounded);
    // Weak, so a channel kept for long does not keep its pipe alive.
    std::weak_ptr<ViewPipe> pipe_;
    std::uint64_t id_;
    std::uint64_t generation_;
    std::string window_label_;
    std::uint64_t next_index_ = 0;  // guarded by the pipe's lock
};

}  // namespace qm::host
