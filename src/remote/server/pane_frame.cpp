/*
 * Converts between one binary WebSocket message and a pane's kind, id and payload; both directions
 * share one ASCII test and copy the bytes, so a result never refers to the caller's buffer.
 */
#include "remote/server/pane_frame.hpp"

#include <algorithm>

namespace qm::remote {
namespace {

template <class Bytes>
bool is_ascii(const Bytes& bytes) {
    // Without the cast, a signed char such as 0xC3 would be negative and pass. An empty id passes
    // too.
    return std::all_of(bytes.begin(), bytes.end(), [](auto b) { return static_cast<std::uint8_t>(b) < 0x80; });
}

}  // namespace

PaneFrameResult<PaneFrame> decode_pane_frame(std::span<const std::uint8_t> frame) {
    if (frame.size() < 2) return PaneFrameError::TooShort;
    const std::uint8_t kind = frame[0];
    if (kind != kPaneFrameOutput && kind != kPaneFrameInput) return PaneFrameError::BadKind;
    const std::size_t n = frame[1];
    // Must precede both subspan calls, which are undefined past the end. With n = 3, four bytes
    // are Truncated and five give an empty payload.
    if (frame.size() < 2 + n) return PaneFrameError::Truncated;
    const auto id = frame.subspan(2, n);
    if (!is_ascii(id)) return PaneFrameError::BadPaneId;
    const auto payload = frame.subspan(2 + n);
    return PaneFrame{kind, std::string(id.begin(), id.end()),
                     std::vector<std::uint8_t>(payload.begin(), payload.end())};
}

PaneFrameResult<std::vector<std::uint8_t>> encode_pane_frame(std::uint8_t kind, std::string_view pane_id,
                                                             std::span<const std::uint8_t> payload) {
    if (!is_ascii(pane_id)) return PaneFrameError::BadPaneId;
    if (pane_id.size() > kMaxPaneIdLength) return PaneFrameError::PaneIdTooLong;
    std::vector<std::uint8_t> out(2 + pane_id.size() + payload.size());
    out[0] = kind;
    // The length check above keeps this cast exact; 256 would become 0.
    out[1] = static_cast<std::uint8_t>(pane_id.size());
    std::copy(pane_id.begin(), pane_id.end(), out.begin() + 2);
    std::copy(payload.begin(), payload.end(), out.begin() + 2 + static_cast<std::ptrdiff_t>(pane_id.size()));
    return out;
}

}  // namespace qm::remote
