#include "remote/server/pane_frame.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace qm::remote {

// Names the errors in failure messages.
void PrintTo(PaneFrameError e, std::ostream* os) {
    const char* names[] = {"TooShort", "Truncated", "BadKind", "BadPaneId", "PaneIdTooLong"};
    *os << names[static_cast<int>(e)];
}

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::initializer_list<int> head, std::string_view tail = {}) {
    Bytes b;
    for (int v : head) b.push_back(static_cast<std::uint8_t>(v));
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

TEST(DecodePaneFrame, RefusesInTheOrderOfItsChecks) {
    struct Case {
        const char* name;
        Bytes frame;
        PaneFrameError error;
    };
    const Case cases[] = {
        {"empty", {}, PaneFrameError::TooShort},
        {"one byte", bytes({2}), PaneFrameError::TooShort},
        {"one byte of a bad kind", bytes({9}), PaneFrameError::TooShort},
        {"kind 3, N 200, nothing more", bytes({3, 200}), PaneFrameError::BadKind},
        {"kind 0", bytes({0, 0}), PaneFrameError::BadKind},
        {"kind 255", bytes({255, 1}, "a"), PaneFrameError::BadKind},
        {"N 5 with four id bytes", bytes({2, 5}, "pane"), PaneFrameError::Truncated},
        {"N 1 with no id byte", bytes({1, 1}), PaneFrameError::Truncated},
        {"id byte 0x80", bytes({2, 3, 'a', 0x80, 'b'}), PaneFrameError::BadPaneId},
        {"id as valid UTF-8", bytes({2, 2}, "\xC3\xA9"), PaneFrameError::BadPaneId},
        {"id byte 0xFF before a payload", bytes({1, 1, 0xFF}, "xyz"), PaneFrameError::BadPaneId},
    };
    for (const Case& c : cases) {
        auto r = decode_pane_frame(c.frame);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
}

TEST(DecodePaneFrame, SplitsKindIdAndPayload) {
    struct Case {
        const char* name;
        Bytes frame;
        PaneFrame expected;
    };
    const Case cases[] = {
        {"N 0, nothing after", bytes({2, 0}), {2, "", {}}},
        {"N 0, ten payload bytes", bytes({2, 0}, "0123456789"), {2, "", bytes({}, "0123456789")}},
        {"output with id and payload", bytes({1, 6}, "pane-7hi\x80\xFF"), {1, "pane-7", bytes({}, "hi\x80\xFF")}},
        {"frame of exactly 2 + N bytes", bytes({2, 6}, "pane-1"), {2, "pane-1", {}}},
        {"id byte 0x7F and NUL", bytes({2, 2, 0x7F, 0}), {2, std::string("\x7F\0", 2), {}}},
    };
    for (const Case& c : cases) {
        auto r = decode_pane_frame(c.frame);
        ASSERT_TRUE(r.ok()) << c.name << ": " << testing::PrintToString(r.error());
        EXPECT_EQ(*r, c.expected) << c.name;
    }
}

TEST(DecodePaneFrame, LongestIdAndPayloadCopiedOut) {
    std::string id(255, 'x');
    Bytes frame = bytes({2, 255}, id);
    frame.push_back(0);
    auto r = decode_pane_frame(frame);
    frame.assign(frame.size(), 0xEE);  // the result owns its bytes
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->pane_id, id);
    EXPECT_EQ(r->payload, Bytes{0});
}

TEST(EncodePaneFrame, LaysOutKindLengthIdPayload) {
    const Bytes payload = bytes({}, "ls\r");
    auto r = encode_pane_frame(kPaneFrameOutput, "pane-12", payload);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, bytes({1, 7}, "pane-12ls\r"));

    auto no_payload = encode_pane_frame(1, "pane-3", {});
    ASSERT_TRUE(no_payload.ok());
    EXPECT_EQ(*no_payload, bytes({1, 6}, "pane-3"));

    auto no_id = encode_pane_frame(1, "", payload);
    ASSERT_TRUE(no_id.ok());
    EXPECT_EQ(*no_id, bytes({1, 0}, "ls\r"));

    // The kind byte goes out as given.
    auto odd_kind = encode_pane_frame(7, "p", {});
    ASSERT_TRUE(odd_kind.ok());
    EXPECT_EQ(*odd_kind, bytes({7, 1}, "p"));
}

TEST(EncodePaneFrame, IdLimits) {
    struct Case {
        const char* name;
        std::string id;
        std::optional<PaneFrameError> error;
    };
    const Case cases[] = {
        {"255 ASCII bytes", std::string(255, 'a'), std::nullopt},
        {"256 bytes", std::string(256, 'a'), PaneFrameError::PaneIdTooLong},
        {"a byte at 0x80", "pane-\x80", PaneFrameError::BadPaneId},
        {"valid UTF-8", "pane-\xC3\xA9", PaneFrameError::BadPaneId},
        {"too long and non-ASCII", std::string(300, 'a') + "\xFF", PaneFrameError::BadPaneId},
    };
    for (const Case& c : cases) {
        auto r = encode_pane_frame(1, c.id, bytes({}, "x"));
        if (!c.error) {
            ASSERT_TRUE(r.ok()) << c.name;
            EXPECT_EQ(r->size(), 2 + c.id.size() + 1) << c.name;
            EXPECT_EQ((*r)[1], c.id.size()) << c.name;
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), *c.error) << c.name;
    }
}

TEST(PaneFrame, EncodedFramesDecodeToWhatWasEncoded) {
    const Bytes payload = bytes({0, 1, 0x80, 0xFF}, "\x1b[0m");
    for (std::uint8_t kind : {kPaneFrameOutput, kPaneFrameInput}) {
        auto frame = encode_pane_frame(kind, "pane-18446744073709551615", payload);
        ASSERT_TRUE(frame.ok());
        auto back = decode_pane_frame(*frame);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back, (PaneFrame{kind, "pane-18446744073709551615", payload}));
    }
}

}  // namespace
}  // namespace qm::remote
