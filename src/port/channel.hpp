#pragma once
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "port/send_status.hpp"

namespace qm::port {

// A per-call channel from the core to the page that passed it: messages arrive at
// that page's handler in the order they were sent, from any thread. A channel to
// a window that is gone, or whose page has been reloaded, is closed: sends fail
// and never throw.
class Channel {
public:
    virtual ~Channel() = default;

    // Queues a JSON message. Never blocks and ignores the window's bound: for the
    // main thread and the runtime, which must never wait.
    virtual bool send_json(std::string json) = 0;
    // Queues bytes; the page's handler receives them as a byte array.
    virtual bool send_bytes(std::span<const std::uint8_t> bytes) = 0;

    // For threads that feed a channel in bulk: queues only while the window has
    // room, otherwise answers Full without queueing. Never blocks, so it is safe
    // under a lock.
    virtual SendStatus try_send_bytes(std::span<const std::uint8_t> bytes) = 0;
    virtual SendStatus try_send_json(std::string json) = 0;
    // Waits, with no lock held, until the window may have room again, the channel
    // is closed, or the timeout passes. False when the channel is closed.
    virtual bool wait_for_room(std::chrono::milliseconds timeout) = 0;

    virtual bool closed() const = 0;

    // The label of the window whose page made the channel; empty where no
    // window stands behind it. A closed channel with a label tells which
    // window's page went away while it still received something.
    virtual std::string_view window_label() const { return {}; }
};

}  // namespace qm::port
