// The WebSocket codec: client frame headers, server frame headers, and putting
// fragments together under the size limits.
#include "remote/server/ws_frame.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qm::remote {
namespace {

using Bytes = std::vector<std::uint8_t>;
using State = WsHeaderRead::State;

// Four different non-zero bytes, so a wrong mask index changes the result.
constexpr std::array<std::uint8_t, 4> kMask{1, 2, 3, 4};

// A masked client frame, as a client writes it.
Bytes client_frame(std::uint8_t first, std::string_view payload) {
    // The same three length forms as on the wire: up to 125 in the second byte, up to 65,535 in
    // two more bytes after 126, anything longer in eight after 127. The 0x80 in the second byte
    // marks the frame as masked.
    Bytes out{first};
    const std::uint64_t n = payload.size();
    if (n < 126) {
        out.push_back(static_cast<std::uint8_t>(0x80 | n));
    } else if (n <= 0xFFFF) {
        out.insert(out.end(), {0x80 | 126, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    } else {
        out.push_back(0x80 | 127);
        for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(n >> s));
    }
    out.insert(out.end(), kMask.begin(), kMask.end());
    for (std::size_t i = 0; i < payload.size(); ++i) out.push_back(static_cast<std::uint8_t>(payload[i]) ^ kMask[i % 4]);
    return out;
}

// Leaves size and mask at their defaults; the assembler tests that use it pass payloads already
// unmasked.
WsFrameHeader header(WsOpcode op, bool fin, std::uint64_t length) {
    WsFrameHeader h;
    h.opcode = op;
    h.fin = fin;
    h.length = length;
    return h;
}

TEST(WsFrameHeader, ReadsValidClientHeaders) {
    struct Case {
        Bytes bytes;
        WsOpcode op;
        bool fin;
        std::uint64_t length;
        std::size_t size;
    };
    // Header bytes alone, with no payload behind them: the length must be reported before the
    // payload has arrived. 01 00 is 256, and the header size is 2 + 2 + 4 = 8.
    Bytes len16{0x82, 0x80 | 126, 0x01, 0x00, 1, 2, 3, 4};
    // 01 00 00 00 is 16,777,216, exactly the limit passed below, so the limit itself is allowed.
    // The size is 2 + 8 + 4 = 14.
    Bytes len64{0x02, 0x80 | 127, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x00, 1, 2, 3, 4};
    const std::vector<Case> cases = {
        {client_frame(0x81, "hi"), WsOpcode::Text, true, 2, 6},
        {client_frame(0x89, ""), WsOpcode::Ping, true, 0, 6},
        {client_frame(0x00, "x"), WsOpcode::Continuation, false, 1, 6},
        {len16, WsOpcode::Binary, true, 256, 8},
        {len64, WsOpcode::Binary, false, 16u << 20, 14},
    };
    for (const auto& c : cases) {
        auto r = read_ws_frame_header(c.bytes, 16u << 20);
        ASSERT_EQ(r.state, State::Ok);
        EXPECT_EQ(r.header.opcode, c.op);
        EXPECT_EQ(r.header.fin, c.fin);
        EXPECT_EQ(r.header.length, c.length);
        EXPECT_EQ(r.header.size, c.size);
        EXPECT_EQ(r.header.mask, kMask);
        // Every shorter prefix of the header asks for more.
        for (std::size_t n = 0; n < c.size; ++n)
            EXPECT_EQ(read_ws_frame_header(std::span(c.bytes).first(n), 16u << 20).state, State::NeedMore) << n;
    }
}

TEST(WsFrameHeader, RefusesWhatAClientMustNotSend) {
    // Each entry breaks one rule. The long close announces 126 bytes, one more than a control
    // frame may carry, and the last entry announces 16,777,217, one over the limit. The unmasked
    // frame must be refused from its two bytes, not answered with NeedMore.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"reserved bit", {0xC1, 0x80, 1, 2, 3, 4}},
        {"unknown opcode", {0x83, 0x80, 1, 2, 3, 4}},
        {"unknown control", {0x8B, 0x80, 1, 2, 3, 4}},
        {"unmasked", {0x81, 0x00}},
        {"fragmented ping", {0x09, 0x80, 1, 2, 3, 4}},
        {"long close", {0x88, 0x80 | 126, 0x00, 0x7E, 1, 2, 3, 4}},
        {"top length bit", {0x82, 0x80 | 127, 0x80, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}},
        {"over the frame limit", {0x82, 0x80 | 127, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x01, 1, 2, 3, 4}},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_EQ(read_ws_frame_header(bytes, 16u << 20).state, State::Invalid) << name;
}

TEST(WsFrameHeader, UnmasksAcrossReads) {
    Bytes frame = client_frame(0x82, "abcdefg");
    // The header of a 7-byte masked frame is 2 + 4 = 6 bytes, so the payload starts at index 6.
    Bytes payload(frame.begin() + 6, frame.end());
    unmask_ws_payload(std::span(payload).first(3), kMask, 0);
    // The last argument is the payload offset of the first byte given. Here d takes kMask[3] and e
    // wraps to kMask[0]; restarting at 0 after the split would garble everything from d on.
    unmask_ws_payload(std::span(payload).subspan(3), kMask, 3);
    EXPECT_EQ(std::string(payload.begin(), payload.end()), "abcdefg");
}

// Lengths sit on both sides of each change of form: 125 and 126, then 65,535 and 65,536. Without a
// mask the second byte lacks 0x80. Expected values holding zero bytes need an explicit length.
TEST(WsFrameHeader, EncodesServerHeadersUnmasked) {
    EXPECT_EQ(encode_ws_frame_header(WsOpcode::Close, 0), std::string("\x88\x00", 2));
    EXPECT_EQ(encode_ws_frame_header(WsOpcode::Text, 125), "\x81\x7D");
    EXPECT_EQ(encode_ws_frame_header(WsOpcode::Binary, 126), std::string("\x82\x7E\x00\x7E", 4));
    EXPECT_EQ(encode_ws_frame_header(WsOpcode::Binary, 65535), "\x82\x7E\xFF\xFF");
    EXPECT_EQ(encode_ws_frame_header(WsOpcode::Binary, 65536), std::string("\x82\x7F\0\0\0\0\0\x01\0\0", 10));
}

// A payload is empty or starts with a two-byte big-endian code, 03 E8 being 3 * 256 + 232 = 1000,
// and what follows the code must be UTF-8.
TEST(WsCloseFrame, PayloadRules) {
    EXPECT_TRUE(valid_ws_close_payload(""));
    EXPECT_TRUE(valid_ws_close_payload("\x03\xE8"));            // 1000
    EXPECT_TRUE(valid_ws_close_payload("\x0F\xA0reason"));      // 4000
    EXPECT_FALSE(valid_ws_close_payload("\x03"));               // one byte
    EXPECT_FALSE(valid_ws_close_payload("\x03\xED"));           // 1005 is never sent
    EXPECT_FALSE(valid_ws_close_payload("\x03\xEE"));           // nor 1006
    EXPECT_FALSE(valid_ws_close_payload("\x03\xE7"));           // 999
    EXPECT_FALSE(valid_ws_close_payload("\x13\x88"));           // 5000
    EXPECT_FALSE(valid_ws_close_payload("\x03\xE8\xFF"));       // reason not UTF-8
}

class WsAssembler : public ::testing::Test {
protected:
    // Small numbers keep the payloads short: three full frames of 1000 reach max_message exactly,
    // and the first message stops at 100. Declared before the assembler, whose initializer reads
    // it.
    WsLimits limits{.max_frame = 1000, .max_message = 3000, .max_first_message = 100};
    WsMessageAssembler a{limits};

    // Admits and takes one frame; Invalid also when admission refuses it.
    WsMessageAssembler::Step feed(WsOpcode op, bool fin, std::string payload) {
        // The header is built before the payload is moved away. admit() judges it alone, so a
        // frame can be refused before its payload is taken.
        auto h = header(op, fin, payload.size());
        if (!a.admit(h)) return {WsMessageAssembler::Outcome::Invalid, std::nullopt};
        return a.take(h, std::move(payload));
    }
    // A step without an item gives a marker, so a failed step shows as a mismatch rather than a
    // read of an empty optional.
    static std::string text(const WsMessageAssembler::Step& s) { return s.item ? s.item->payload : "<none>"; }
};

TEST_F(WsAssembler, JoinsFragmentsAroundControlFrames) {
    using Outcome = WsMessageAssembler::Outcome;
    using Kind = WsIncoming::Kind;
    EXPECT_EQ(feed(WsOpcode::Text, false, "{\"a\":").outcome, Outcome::Partial);
    auto ping = feed(WsOpcode::Ping, true, "p");
    ASSERT_EQ(ping.outcome, Outcome::Complete);
    EXPECT_EQ(ping.item->kind, Kind::Ping);
    // A character split between two fragments is whole in the message.
    EXPECT_EQ(feed(WsOpcode::Continuation, false, "\"\xC3").outcome, Outcome::Partial);
    // C3 ended the previous fragment and A9 begins this one; neither is valid UTF-8 alone, so text
    // has to be checked on the joined message.
    auto done = feed(WsOpcode::Continuation, true, "\xA9\"}");
    ASSERT_EQ(done.outcome, Outcome::Complete);
    EXPECT_EQ(done.item->kind, Kind::Text);
    EXPECT_EQ(text(done), "{\"a\":\"\xC3\xA9\"}");

    // FF can't occur in UTF-8, so this passes only if binary messages skip the text check.
    auto binary = feed(WsOpcode::Binary, true, std::string("\x02\xFF", 2));
    EXPECT_EQ(binary.item->kind, Kind::Binary);
    EXPECT_EQ(text(binary), std::string("\x02\xFF", 2));
}

TEST_F(WsAssembler, RefusesOutOfSequenceFragments) {
    using Outcome = WsMessageAssembler::Outcome;
    // There is no message to continue. The refusal opens none either, since the next frame can
    // start one.
    EXPECT_EQ(feed(WsOpcode::Continuation, true, "x").outcome, Outcome::Invalid);
    EXPECT_EQ(feed(WsOpcode::Binary, false, "x").outcome, Outcome::Partial);
    // The binary message is still open, and a new data frame may not begin until it is finished.
    EXPECT_EQ(feed(WsOpcode::Text, true, "y").outcome, Outcome::Invalid);
}

TEST_F(WsAssembler, RefusesInvalidText) {
    // A lead byte without its second byte: allowed at the end of a fragment, refused at the end of
    // the message.
    EXPECT_EQ(feed(WsOpcode::Text, true, "\xC3").outcome, WsMessageAssembler::Outcome::Invalid);
    EXPECT_EQ(feed(WsOpcode::Close, true, "\x03").outcome, WsMessageAssembler::Outcome::Invalid);
}

TEST_F(WsAssembler, FirstMessageHasTheSmallLimit) {
    using Outcome = WsMessageAssembler::Outcome;
    EXPECT_FALSE(a.admit(header(WsOpcode::Text, true, 101)));
    EXPECT_EQ(feed(WsOpcode::Text, false, std::string(60, 'a')).outcome, Outcome::Partial);
    // 60 + 41 = 101 is over the limit although the frame alone is not. The refused header adds
    // nothing to the count, so 40 more bytes still fit below and make exactly 100.
    EXPECT_FALSE(a.admit(header(WsOpcode::Continuation, true, 41)));
    // Control frames never count against a message.
    EXPECT_EQ(feed(WsOpcode::Pong, true, std::string(125, 'p')).outcome, Outcome::Complete);
    EXPECT_EQ(feed(WsOpcode::Continuation, true, std::string(40, 'a')).outcome, Outcome::Complete);

    // Later messages have the large one, over several frames.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(feed(i == 0 ? WsOpcode::Binary : WsOpcode::Continuation, false, std::string(1000, 'b')).outcome,
                  Outcome::Partial);
    // 3 * 1000 bytes are gathered, so one more would make 3001. An empty final frame still fits
    // and ends the message at exactly 3000.
    EXPECT_FALSE(a.admit(header(WsOpcode::Continuation, true, 1)));
    EXPECT_EQ(feed(WsOpcode::Continuation, true, "").outcome, Outcome::Complete);
}

}  // namespace
}  // namespace qm::remote
