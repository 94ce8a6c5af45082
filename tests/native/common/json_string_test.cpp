/*
 * Checks that json_string quotes and escapes text, leaves valid UTF-8 unescaped and puts U+FFFD in
 * place of invalid bytes.
 */
#include "common/json_string.hpp"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(JsonString, EscapesAndKeepsUtf8) {
    struct Case {
        // std::string and not const char*, because one input is a single NUL byte, which would end
        // a C string.
        std::string in, out;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"plain / text", R"("plain / text")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\x7f", "\"\x7f\""},
        {"Büro — ✓ 😀", "\"Büro — ✓ 😀\""},
        {"\xff", "\"\xEF\xBF\xBD\""},                 // stray byte
        {"\xed\xa0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // encoded surrogate
        {"\xc3", "\"\xEF\xBF\xBD\""},                 // cut sequence
    };
    for (const Case& c : cases) EXPECT_EQ(json_string(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qm
