#include "remote/server/ws_frame.hpp"

#include "common/unicode_text.hpp"

namespace qm::remote {
namespace {

constexpr std::uint8_t kFin = 0x80;
constexpr std::uint8_t kReserved = 0x70;
constexpr std::uint8_t kMasked = 0x80;
constexpr std::uint64_t kMaxControlPayload = 125;

bool is_control(WsOpcode op) { return (static_cast<std::uint8_t>(op) & 0x8) != 0; }

bool known_opcode(std::uint8_t op) {
    switch (op) {
        case 0x0: case 0x1: case 0x2: case 0x8: case 0x9: case 0xA: return true;
        default: return false;
    }
}

// Status codes a peer may put in a close frame (RFC 6455 section 7.4 and the
// IANA registry); 1005, 1006 and 1015 only ever describe a close locally.
bool sendable_close_code(unsigned code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

}  // namespace

WsHeaderRead read_ws_frame_header(std::span<const std::uint8_t> bytes, std::uint64_t max_frame) {
    WsHeaderRead r;
    if (bytes.size() < 2) return r;
    const std::uint8_t b0 = bytes[0], b1 = bytes[1];
    auto invalid = [&] {
        r.state = WsHeaderRead::State::Invalid;
        return r;
    };
    if ((b0 & kReserved) != 0 || !known_opcode(b0 & 0x0F) || (b1 & kMasked) == 0) return invalid();

    WsFrameHeader& h = r.header;
    h.fin = (b0 & kFin) != 0;
    h.opcode = static_cast<WsOpcode>(b0 & 0x0F);
    std::size_t at = 2;
    const std::uint8_t len7 = b1 & 0x7F;
    if (len7 < 126) {
        h.length = len7;
    } else {
        const std::size_t n = len7 == 126 ? 2 : 8;
        if (bytes.size() < at + n) return r;
        h.length = 0;
        for (std::size_t i = 0; i < n; ++i) h.length = (h.length << 8) | bytes[at + i];
        at += n;
        if (n == 8 && (h.length >> 63) != 0) return invalid();
    }
    if (is_control(h.opcode) && (!h.fin || h.length > kMaxControlPayload)) return invalid();
    if (h.length > max_frame) return invalid();
    if (bytes.size() < at + 4) return r;
    for (std::size_t i = 0; i < 4; ++i) h.mask[i] = bytes[at + i];
    h.size = at + 4;
    r.state = WsHeaderRead::State::Ok;
    return r;
}

void unmask_ws_payload(std::span<std::uint8_t> payload, const std::array<std::uint8_t, 4>& mask, std::uint64_t offset) {
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= mask[(offset + i) & 3];
}

std::string encode_ws_frame_header(WsOpcode opcode, std::uint64_t length) {
    std::string h;
    h.push_back(static_cast<char>(kFin | static_cast<std::uint8_t>(opcode)));
    if (length < 126) {
        h.push_back(static_cast<char>(length));
    } else if (length <= 0xFFFF) {
        h.push_back(static_cast<char>(126));
        h.push_back(static_cast<char>(length >> 8));
        h.push_back(static_cast<char>(length & 0xFF));
    } else {
        h.push_back(static_cast<char>(127));
        for (int shift = 56; shift >= 0; shift -= 8) h.push_back(static_cast<char>((length >> shift) & 0xFF));
    }
    return h;
}

bool valid_ws_close_payload(std::string_view payload) {
    if (payload.empty()) return true;
    if (payload.size() < 2) return false;
    const unsigned code =
        (static_cast<unsigned>(static_cast<std::uint8_t>(payload[0])) << 8) | static_cast<std::uint8_t>(payload[1]);
    return sendable_close_code(code) && is_valid_utf8(payload.substr(2));
}

bool WsMessageAssembler::admit(const WsFrameHeader& h) const {
    if (is_control(h.opcode)) return true;
    if (h.opcode == WsOpcode::Continuation) {
        if (!open_) return false;
        return h.length <= message_limit() - partial_.size();
    }
    if (open_) return false;  // a new message before the last one ended
    return h.length <= message_limit();
}

WsMessageAssembler::Step WsMessageAssembler::take(const WsFrameHeader& h, std::string payload) {
    using Kind = WsIncoming::Kind;
    switch (h.opcode) {
        case WsOpcode::Ping: return {Outcome::Complete, WsIncoming(Kind::Ping, std::move(payload))};
        case WsOpcode::Pong: return {Outcome::Complete, WsIncoming(Kind::Pong, std::move(payload))};
        case WsOpcode::Close:
            if (!valid_ws_close_payload(payload)) return {Outcome::Invalid, std::nullopt};
            return {Outcome::Complete, WsIncoming(Kind::Close, std::move(payload))};
        default: break;
    }
    if (h.opcode != WsOpcode::Continuation) open_ = h.opcode;
    if (partial_.empty()) {
        partial_ = std::move(payload);
    } else {
        partial_ += payload;
    }
    if (!h.fin) return {};

    const bool text = *open_ == WsOpcode::Text;
    open_.reset();
    std::string whole = std::move(partial_);
    partial_.clear();
    if (text && !is_valid_utf8(whole)) return {Outcome::Invalid, std::nullopt};
    ++messages_;
    return {Outcome::Complete, WsIncoming(text ? Kind::Text : Kind::Binary, std::move(whole))};
}

}  // namespace qm::remote
