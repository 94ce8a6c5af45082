#include "files/watch_path.hpp"

#include <gtest/gtest.h>

namespace qm::files {
namespace {

TEST(WatchPath, NormalForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/proj", "/home/u/proj"},
        {"/home/u/proj/", "/home/u/proj"},
        {"/home//u///proj//", "/home/u/proj"},
        {"//home/u", "/home/u"},
        {"/home/./u/.", "/home/u"},
        {"/./a", "/a"},
        {"/", "/"},
        {"//", "/"},
        {"/.", "/"},
        // ".." is kept as it is: nothing is resolved.
        {"/a/../b", "/a/../b"},
        {"/a/b/..", "/a/b/.."},
        // A "." that starts a relative path stays; later ones go.
        {"./a/./b", "./a/b"},
        {".//a", "./a"},
        {"a/.", "a"},
        {".", "."},
        {"", ""},
        // Backslashes and letter case are part of a name here.
        {"/a\\b/C", "/a\\b/C"},
        {"/dir with spaces/ü/", "/dir with spaces/ü"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalise_dir_path(in), out) << in;
}

TEST(WatchPath, Parent) {
    EXPECT_EQ(parent_dir_path("/a/b"), "/a");
    EXPECT_EQ(parent_dir_path("/a"), "/");
    EXPECT_EQ(parent_dir_path("a"), "");
    EXPECT_EQ(parent_dir_path("/"), std::nullopt);
    EXPECT_EQ(parent_dir_path(""), std::nullopt);
}

}  // namespace
}  // namespace qm::files
