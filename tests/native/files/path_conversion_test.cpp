/*
 * Tables of input and expected output for the text steps around a path: rewriting a drive path,
 * trimming a path, refusing a NUL byte, repairing ill-formed UTF-8 and lower-casing. Expected
 * values are written as raw bytes where an editor could hide or change a character. Failures print
 * the input, which identifies the row.
 */
#include "files/path_conversion.hpp"

#include <gtest/gtest.h>

#include "files/unicode_text.hpp"

namespace qm::files {
namespace {

TEST(MsysToWindowsPath, Table) {
    struct Case {
        std::string in, out;
    };
    // A drive is one ASCII letter that ends the text or is followed by a slash, so "/cd/x" and
    // "/1/x" stay as they are. After the drive each slash turns into one backslash and nothing is
    // resolved: "/c//x" keeps both separators and "/z/./.." keeps its dots.
    const Case cases[] = {
        {"/c", "C:\\"},
        {"/c/", "C:\\"},
        {"/d/src/app", "D:\\src\\app"},
        {"/C/Windows/", "C:\\Windows\\"},
        {"/c//x", "C:\\\\x"},
        {"/c/a\\b", "C:\\a\\b"},
        {"/z/./../é", "Z:\\.\\..\\é"},
        {"/cd/x", "/cd/x"},
        {"/1/x", "/1/x"},
        {"C:/x", "C:/x"},
        {"//server/share", "//server/share"},
        {"/", "/"},
        {"", ""},
        {" /c/x", " /c/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(msys_to_windows_path(c.in), c.out) << c.in;
}

TEST(CommandPath, TrimsUnicodeWhiteSpaceAndLeavesDrivePathsAloneOnThisPlatform) {
    struct Case {
        std::string in, out;
    };
    // Trimming goes by code point, not by byte: U+200A is E2 80 8A and goes, while U+200B is E2 80
    // 8B and stays.
    const Case cases[] = {
        {"  /home/u  ", "/home/u"},
        {"\t\n\v\f\r/x\r\n", "/x"},
        {"\xC2\x85/x\xC2\xA0", "/x"},                                  // U+0085, U+00A0
        {"\xE1\x9A\x80\xE2\x80\x80/x\xE2\x80\x8A", "/x"},              // U+1680, U+2000, U+200A
        {"\xE2\x80\xA8\xE2\x80\xA9/x\xE2\x80\xAF\xE2\x81\x9F", "/x"},  // U+2028, U+2029, U+202F, U+205F
        {"\xE3\x80\x80/x y\xE3\x80\x80", "/x y"},                      // U+3000; inner blanks stay
        {"\xE2\x80\x8B/x", "\xE2\x80\x8B/x"},                          // U+200B is not White_Space
        {"\xEF\xBB\xBF/x", "\xEF\xBB\xBF/x"},                          // nor is U+FEFF
        {" \xFF ", "\xFF"},                                            // ill-formed bytes are kept
        {" \t\xE3\x80\x80 ", ""},
        {"/c/x", "/c/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(command_path(c.in), c.out) << c.in;
}

TEST(CommandPath, RefusesAnEmbeddedNul) {
    EXPECT_TRUE(check_no_nul("/tmp/x"));
    // The length is given because the literal alone would end at the NUL and yield "/tmp/x". The 8
    // bytes are six of path, the NUL and the "y".
    auto r = check_no_nul(std::string("/tmp/x\0y", 8));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "io error: file name contained an unexpected NUL byte");
}

TEST(UnicodeText, ReplacesEachMaximalIllFormedSubsequence) {
    struct Case {
        std::string in, repaired;
    };
    // The count of replacements shows where decoding restarts. After ED the byte A0 is not
    // allowed, so ED, A0 and 80 are replaced one by one, while E2 82 is a valid beginning cut
    // short and gives a single U+FFFD.
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"\xCE\xA3\xF0\x9F\x98\x80", "\xCE\xA3\xF0\x9F\x98\x80"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong "/"
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
        {"\xE2\x82", "\xEF\xBF\xBD"},  // a truncated sequence is one replacement
        {"\xE9t\xE9", "\xEF\xBF\xBDt\xEF\xBF\xBD"},  // Latin-1
    };
    for (const Case& c : cases) EXPECT_EQ(to_valid_utf8(c.in), c.repaired) << c.in;
}

TEST(UnicodeText, FullLowerCaseMapping) {
    struct Case {
        std::string in, out;
    };
    // The mapping depends on context and can change the length. A sigma that ends a word gives CF
    // 82, one before a letter gives CF 83; C4 B0 grows from two bytes to three, and E1 BA 9E
    // shrinks from three to two.
    const Case cases[] = {
        {"ABC_x", "abc_x"},
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ -> οδος, final sigma
        {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                                  // ΣΑ -> σα
        {"\xC4\xB0", "i\xCC\x87"},                                                 // İ -> i + U+0307
        {"\xE1\xBA\x9E", "\xC3\x9F"},                                              // ẞ -> ß
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},                                // Été
    };
    for (const Case& c : cases) EXPECT_EQ(unicode_lower(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qm::files
