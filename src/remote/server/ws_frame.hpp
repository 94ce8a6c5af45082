#pragma once
// The WebSocket framing of RFC 6455 as the server needs it: reading a client's
// frames into messages, and writing unfragmented, unmasked server frames.
// Nothing here does I/O, so every rule can be tested on bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qm::remote {

enum class WsOpcode : std::uint8_t {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

// What a client may send at most. The first message of a connection is the
// unauthenticated "hello" or "pair", a few hundred bytes, so anything larger is
// refused before it is buffered.
struct WsLimits {
    std::uint64_t max_frame = 16ull << 20;    // 16 MiB per frame
    std::uint64_t max_message = 64ull << 20;  // 64 MiB per message
    std::uint64_t max_first_message = 64ull << 10;
};

struct WsFrameHeader {
    bool fin = false;
    WsOpcode opcode = WsOpcode::Continuation;
    std::uint64_t length = 0;
    std::array<std::uint8_t, 4> mask{};
    std::size_t size = 0;  // bytes of the header itself
};

struct WsHeaderRead {
    enum class State { NeedMore, Ok, Invalid } state = State::NeedMore;
    WsFrameHeader header;
};

// Reads the header of a client frame at the start of `bytes`. Invalid: reserved
// bits set (no extension is ever agreed), an unknown opcode, an unmasked frame,
// a fragmented or longer than 125 bytes control frame, a length with its top bit
// set, or a length over `max_frame`.
WsHeaderRead read_ws_frame_header(std::span<const std::uint8_t> bytes, std::uint64_t max_frame);

// XORs `payload` with the mask, `offset` bytes into the frame's payload.
void unmask_ws_payload(std::span<std::uint8_t> payload, const std::array<std::uint8_t, 4>& mask,
                       std::uint64_t offset = 0);

// The header of one whole (FIN) server frame, unmasked as RFC 6455 requires of
// a server.
std::string encode_ws_frame_header(WsOpcode opcode, std::uint64_t length);

// What a client sent, as the session sees it: a whole text or binary message,
// or one control frame.
struct WsIncoming {
    enum class Kind { Text, Binary, Ping, Pong, Close };
    WsIncoming(Kind kind, std::string payload) : kind(kind), payload(std::move(payload)) {}
    Kind kind;
    std::string payload;
};

// Whether a close frame's payload is acceptable: empty, or a status code a peer
// may send followed by a UTF-8 reason.
bool valid_ws_close_payload(std::string_view payload);

// Puts a client's frames together into messages, in order, enforcing the
// fragmentation rules and the size limits. One per connection.
class WsMessageAssembler {
public:
    explicit WsMessageAssembler(WsLimits limits) : limits_(limits) {}

    // Checks a frame's header before its payload is read, so an oversized or
    // out-of-sequence frame costs no memory. False: the connection must fail.
    bool admit(const WsFrameHeader& header) const;

    enum class Outcome { Partial, Complete, Invalid };
    struct Step {
        Outcome outcome = Outcome::Partial;
        std::optional<WsIncoming> item;  // with Complete
    };

    // Takes an admitted frame with its unmasked payload. Control frames come out
    // at once, also in the middle of a fragmented message; a data message when
    // its last fragment arrives. Invalid: a text message that is not UTF-8, or
    // a close frame with an unacceptable payload.
    Step take(const WsFrameHeader& header, std::string payload);

private:
    std::uint64_t message_limit() const { return messages_ == 0 ? limits_.max_first_message : limits_.max_message; }

    WsLimits limits_;
    std::optional<WsOpcode> open_;  // the opcode of a message whose last fragment has not come
    std::string partial_;
    std::uint64_t messages_ = 0;  // whole data messages delivered
};

}  // namespace qm::remote
