/*
 * Covers the UTF-8 helpers: trimming and blank tests by Unicode white space, validation, an ASCII
 * check, and conversion to and from code points. Inputs are written as byte escapes so that
 * malformed sequences can stand beside valid ones.
 */
#include "common/unicode_text.hpp"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(UnicodeText, TrimsEveryWhiteSpaceCodePointAndKeepsInvalidBytes) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {" \t\n\v\f\r x \r\n", "x"},
        {"\xC2\xA0nbsp\xE2\x80\x83", "nbsp"},                // U+00A0, U+2003
        {"\xE3\x80\x80ideo\xE2\x80\xA8\xE2\x80\xA9", "ideo"},  // U+3000, U+2028, U+2029
        {"\xC2\x85x\xE1\x9A\x80", "x"},                       // U+0085, U+1680
        {"a b", "a b"},
        {"\xE2\x80\x8Bzw", "\xE2\x80\x8Bzw"},  // U+200B is not white space
        {" \xFF ", "\xFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
    // The three bytes are U+200A, a space outside ASCII.
    EXPECT_TRUE(is_blank(" \xE2\x80\x8A"));
    EXPECT_FALSE(is_blank(" . "));
}

TEST(UnicodeText, ValidUtf8RefusesBadSequences) {
    EXPECT_TRUE(is_valid_utf8("plain \xC3\xA4 \xF0\x9F\x98\x80"));
    // In order: a byte that is never valid, a cut sequence, an overlong form, a surrogate, a value
    // past U+10FFFF and a stray continuation byte.
    for (const char* bad : {"\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\x80"})
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

TEST(UnicodeText, ValidUtf8AroundTheAsciiRuns) {
    // ASCII is checked eight bytes at a time: a fault before, inside and after a run.
    const std::string ascii(19, 'a');
    // Nineteen letters give twenty insert positions, so the sequence falls at every offset within
    // an eight-byte block and also at the very end.
    for (std::size_t at = 0; at <= ascii.size(); ++at) {
        std::string bad = ascii, good = ascii;
        // The first two bytes of a three-byte sequence: what follows is an 'a' or the end, never
        // the missing continuation byte.
        bad.insert(at, "\xE2\x82");
        good.insert(at, "\xE2\x82\xAC");
        EXPECT_FALSE(is_valid_utf8(bad)) << at;
        EXPECT_TRUE(is_valid_utf8(good)) << at;
        EXPECT_FALSE(is_ascii(good)) << at;
    }
    EXPECT_TRUE(is_ascii(ascii + std::string(1, '\0')));
    EXPECT_TRUE(is_ascii(""));
}

TEST(UnicodeText, ValidUtf8Table) {
    struct Case {
        std::string in;
        bool valid;
    };
    // The literal "a\xFF" "b" is split because a hex escape would otherwise take the b as another
    // digit.
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\xCE\xA3\xF0\x9F\x98\x80", true},
        {"a\xFF" "b", false},
        {"\xC0\xAF", false},          // overlong "/"
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xE2\x82", false},          // truncated
        {"\xE9t\xE9", false},         // Latin-1
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
}

TEST(UnicodeText, DecodeAndEncodeRoundTrip) {
    const std::string text = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";
    auto chars = decode_utf8(text);
    // One character for each encoded length, from one byte to four.
    EXPECT_EQ(chars, (std::vector<char32_t>{U'a', 0xE4, 0x20AC, 0x1F600}));
    std::string back;
    for (char32_t c : chars) append_utf8(back, c);
    EXPECT_EQ(back, text);
    // Each byte that starts no well-formed sequence reads as one U+FFFD.
    EXPECT_EQ(decode_utf8("x\xFF\xC3"), (std::vector<char32_t>{U'x', 0xFFFD, 0xFFFD}));
}

}  // namespace
}  // namespace qm
