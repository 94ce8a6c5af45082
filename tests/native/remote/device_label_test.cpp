/*
 * Runs sanitize_device_label over one table of raw labels and their expected results. The rows
 * cover dropped characters, the limit of 64 characters, the trim and the text used when nothing is
 * left, and some of them also pin the order in which these steps happen.
 */
#include "remote/devices/device_label.hpp"

#include <gtest/gtest.h>


namespace qm::remote {
namespace {

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(SanitizeDeviceLabel, Table) {
    // The switch from a to b after 60 characters shows which end the cut keeps: the first 64 are
    // 60 a's and 4 b's, while the last 64 would be 24 a's and 40 b's.
    const std::string hundred = std::string(60, 'a') + std::string(40, 'b');
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    // Order matters for 63 x's, two spaces and a tail: the cut at 64 keeps one space, and only a
    // trim after it brings the result down to 63.
    const Case cases[] = {
        {"plain", "Pixel 8", "Pixel 8"},
        {"100 characters keep 64", hundred, std::string(60, 'a') + "bbbb"},
        {"characters, not bytes", repeat("\xC3\xA9", 70), repeat("\xC3\xA9", 64)},
        {"tab inside dropped", "my\tphone", "myphone"},
        {"C0, DEL and C1 controls dropped", std::string("a\x01\x1f\x7f", 4) + "\xC2\x80\xC2\x9F" + "b", "ab"},
        {"NUL dropped", std::string("a\0b", 3), "ab"},
        {"only controls and spaces", "\x01 \t \x02  ", "Unnamed device"},
        {"empty", "", "Unnamed device"},
        {"trimmed after the cut", std::string(63, 'x') + "  tail", std::string(63, 'x')},
        {"Unicode white space trimmed", "\xE3\x80\x80name\xC2\xA0", "name"},
        {"bidi embeddings and overrides dropped", "a\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE" "b", "ab"},
        {"bidi isolates dropped", "a\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9" "b", "ab"},
        {"marks dropped", "a\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C" "b", "ab"},
        {"dropped characters do not count towards 64", std::string(10, '\x01') + std::string(64, 'z') + "!",
         std::string(64, 'z')},
        {"invalid UTF-8 shows as a replacement character", "ab\xff", "ab\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sanitize_device_label(c.in), c.out);
    }
}

}  // namespace
}  // namespace qm::remote
