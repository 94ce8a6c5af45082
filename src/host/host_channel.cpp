/*
 * Sends one channel's messages into a page through its view pipe, which each call holds only while
 * it runs. Once the pipe is gone, sends report closed. The plain sends push unbounded, the try_
 * forms bounded.
 */
#include "host/host_channel.hpp"


namespace qm::host {

port::SendStatus HostChannel::push(ViewPipe::Kind kind, std::string body, bool bounded) {
    auto pipe = pipe_.lock();
    if (!pipe) return port::SendStatus::Closed;
    return pipe->push(id_, generation_, next_index_, kind, std::move(body), bounded);
}

// False stands for every status but Sent, so the caller does not learn which one it was.
bool HostChannel::send_json(std::string json) {
    return push(ViewPipe::Kind::Json, std::move(json), false) == port::SendStatus::Sent;
}

namespace {

std::string body_of(std::span<const std::uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

bool HostChannel::send_bytes(std::span<const std::uint8_t> bytes) {
    return push(ViewPipe::Kind::Bytes, body_of(bytes), false) == port::SendStatus::Sent;
}

port::SendStatus HostChannel::try_send_bytes(std::span<const std::uint8_t> bytes) {
    auto pipe = pipe_.lock();
    if (!pipe || !pipe->is_open(generation_)) return port::SendStatus::Closed;
    // Checked first so a full page does not cost a copy that is thrown away.
    if (!pipe->has_room(generation_, bytes.size())) return port::SendStatus::Full;
    // Still a bounded push, since the room seen above is not reserved and may be taken in between.
    return pipe->push(id_, generation_, next_index_, ViewPipe::Kind::Bytes, body_of(bytes), true);
}

port::SendStatus HostChannel::try_send_json(std::string json) { return push(ViewPipe::Kind::Json, std::move(json), true); }

bool HostChannel::wait_for_room(std::chrono::milliseconds timeout) {
    auto pipe = pipe_.lock();
    // False is also the answer for a pipe that is gone, so it does not by itself mean the timeout
    // passed.
    return pipe && pipe->wait_for_room(generation_, timeout);
}

bool HostChannel::closed() const {
    auto pipe = pipe_.lock();
    return !pipe || !pipe->is_open(generation_);
}

}  // namespace qm::host
