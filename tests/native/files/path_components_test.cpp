/*
 * Pins down path handling done on text alone: the parent of a path, the join of a folder and a
 * name, and the name of the temporary file a save uses. The cases call these functions on literal
 * paths, so no test here needs a file on disk.
 */
#include "files/path_components.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "files/text_save.hpp"

namespace qm::files {
namespace {

TEST(ParentOf, IsLexical) {
    struct Case {
        std::string path;
        std::optional<std::string> parent;
    };
    // No value stands for a path with nothing above it, such as the root. Repeated and trailing
    // slashes add no component: "/usr//lib//" holds usr and lib, so its parent is "/usr".
    const Case cases[] = {
        {"/", std::nullopt},
        {"//", std::nullopt},
        {"", std::nullopt},
        {"/usr", "/"},
        {"/usr/", "/"},  // not "/usr", as a plain "parent path" would give
        {"/usr/lib", "/usr"},
        {"/usr//lib//", "/usr"},
        {"/usr/./lib/.", "/usr"},
        {"//usr", "/"},
        {"/..", "/"},
        {"a/..", "a"},  // ".." is not resolved
        {"a/b/../..", "a/b/.."},
        {".", ""},
        {"./", ""},
        {"..", ""},
        {"./a", "."},
        {"a", ""},
        {".hidden/x", ".hidden"},
        {"dir with space /x", "dir with space "},
    };
    for (const Case& c : cases) EXPECT_EQ(parent_of(c.path), c.parent) << '"' << c.path << '"';
}

TEST(JoinPath, AddsOneSeparator) {
    EXPECT_EQ(join_path("/", "bin"), "/bin");
    EXPECT_EQ(join_path("/home/u", "x"), "/home/u/x");
    EXPECT_EQ(join_path("/home/u/", "x"), "/home/u/x");
    EXPECT_EQ(join_path(".", "x"), "./x");
    EXPECT_EQ(join_path("", "x"), "x");
}

TEST(SaveTempPath, SitsBesideTheTarget) {
    EXPECT_EQ(save_temp_path("/home/u/notes.txt", 42), "/home/u/.notes.txt.quillmere-42.tmp");
    EXPECT_EQ(save_temp_path("/notes.txt", 7), "/.notes.txt.quillmere-7.tmp");
    EXPECT_EQ(save_temp_path("notes.txt", 7), ".notes.txt.quillmere-7.tmp");
    EXPECT_EQ(save_temp_path("d/x/", 7), "d/.x.quillmere-7.tmp");
    // No file name: the temporary name has an empty name part.
    EXPECT_EQ(save_temp_path("/", 7), "/..quillmere-7.tmp");
    // A final ".." is not taken as a file name, so the whole path stays as the folder: "d/..", a
    // slash, a dot, the empty name, then ".quillmere-7.tmp".
    EXPECT_EQ(save_temp_path("d/..", 7), "d/../..quillmere-7.tmp");
}

}  // namespace
}  // namespace qm::files
