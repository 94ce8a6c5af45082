#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value_or_error.hpp"

namespace qm::remote {

// A pane's bytes in one WebSocket binary frame:
//   byte 0      kind (1 output, server to client; 2 input, client to server)
//   byte 1      N, the length of the pane id
//   2 .. 2+N    the pane id, ASCII
//   the rest    the payload, up to the end of the frame
inline constexpr std::uint8_t kPaneFrameOutput = 1;
inline constexpr std::uint8_t kPaneFrameInput = 2;

// The longest pane id one length byte can carry.
inline constexpr std::size_t kMaxPaneIdLength = 255;

struct PaneFrame {
    std::uint8_t kind = kPaneFrameInput;
    std::string pane_id;
    std::vector<std::uint8_t> payload;

    bool operator==(const PaneFrame&) const = default;
};

enum class PaneFrameError {
    TooShort,       // decoding: fewer than 2 bytes
    Truncated,      // decoding: fewer than 2 + N bytes
    BadKind,        // decoding: byte 0 is neither 1 nor 2
    BadPaneId,      // decoding and encoding: an id byte at 0x80 or above
    PaneIdTooLong,  // encoding: an id longer than 255 bytes
};

// A decoded frame or encoded bytes, or why there are none.
template <class T>
using PaneFrameResult = platform::ValueOrError<T, PaneFrameError>;

// Reads one binary frame. The checks run in a fixed order and the first that
// fails decides: TooShort, BadKind (before the length, so a short frame of a
// wrong kind is BadKind), Truncated, BadPaneId.
PaneFrameResult<PaneFrame> decode_pane_frame(std::span<const std::uint8_t> frame);

// Builds one binary frame, allocated once at its exact size (output frames carry
// a whole flush). A non-ASCII id is BadPaneId even when it is also too long. The
// kind byte is written as given.
PaneFrameResult<std::vector<std::uint8_t>> encode_pane_frame(std::uint8_t kind, std::string_view pane_id,
                                                             std::span<const std::uint8_t> payload);

}  // namespace qm::remote
