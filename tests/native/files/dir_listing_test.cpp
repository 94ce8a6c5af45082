/*
 * Builds real folders in temporary directories, lists them with read_dir and checks order, flags,
 * paths, limits and errors. Each entry carries a name for display, in which invalid UTF-8 becomes
 * U+FFFD, and a path that keeps the original bytes so that it can still be opened. Sorting and the
 * choice of the default folder are also tested alone, through sort_dir_entries and
 * choose_listing_folder. The JSON form is compared as text, including the order of its keys.
 */
#include "files/dir_listing.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "files_fixture.hpp"

namespace qm::files {
namespace {

using test::TempDir;
using test::write_file;
using ::testing::ElementsAre;

std::vector<std::string> names_of(const DirListing& l) {
    std::vector<std::string> out;
    for (const DirEntry& e : l.entries) out.push_back(e.name);
    return out;
}

// The order in which the system enumerates `dir`, for checking that ties keep it.
std::vector<std::string> enumeration_order(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = ::opendir(dir.c_str());
    while (const dirent* e = ::readdir(d))
        if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") out.push_back(e->d_name);
    ::closedir(d);
    return out;
}

// Throws when the name is absent, which fails the test at once instead of returning a reference to
// nothing. The result refers into the listing, so the listing must outlive it.
const DirEntry& entry_named(const DirListing& l, const std::string& name) {
    for (const DirEntry& e : l.entries)
        if (e.name == name) return e;
    throw std::runtime_error("no entry " + name);
}

TEST(ReadDir, FoldersFirstThenLowerCaseByteOrderWithTiesInEnumerationOrder) {
    TempDir dir;
    for (const char* f : {"b", "A", "a", "ab", "_x"}) write_file(dir / f, "");
    ASSERT_EQ(::mkdir((dir / "z").c_str(), 0755), 0);

    auto listing = read_dir(dir.path());
    ASSERT_TRUE(listing) << listing.error().display();

    std::vector<std::string> tie;  // "A" and "a" as the system enumerates them
    for (const std::string& n : enumeration_order(dir.path()))
        if (n == "A" || n == "a") tie.push_back(n);
    // The folder z leads although its name would sort last. Among the files "_" (0x5F) comes
    // before "a" (0x61), and "A" and "a" compare equal, so their order is taken from the system
    // and not fixed here.
    EXPECT_THAT(names_of(*listing), ElementsAre("z", "_x", tie[0], tie[1], "ab", "b"));
    EXPECT_FALSE(listing->truncated);
}

TEST(SortDirEntries, UsesTheFullLowerCaseMapping) {
    // The three flags are is_dir, is_symlink and hidden, so these two helpers differ only in the
    // first.
    auto file = [](std::string n) { return DirEntry{n, "/" + n, false, false, false}; };
    auto folder = [](std::string n) { return DirEntry{n, "/" + n, true, false, false}; };
    // In enumeration order. ΑΣ lowers to ας (final sigma), which ties with ας itself
    // and sorts before ασ (ς is U+03C2, σ U+03C3); ασα has ασ as a prefix.
    std::vector<DirEntry> entries = {file("\xCE\xB1\xCF\x83"), file("\xCE\x91\xCE\xA3"), file("\xCE\xB1\xCF\x82"),
                                     file("\xCE\x91\xCF\x83\xCE\xB1"), folder("\xCE\xA9"), file("Z")};
    sort_dir_entries(entries);
    std::vector<std::string> names;
    for (const DirEntry& e : entries) names.push_back(e.name);
    // Z lowers to a single byte 0x7A, which is below the 0xCE that starts the Greek names. ΑΣ and
    // ας tie and therefore keep their input order, which needs a stable sort.
    EXPECT_THAT(names, ElementsAre("\xCE\xA9", "Z", "\xCE\x91\xCE\xA3", "\xCE\xB1\xCF\x82", "\xCE\xB1\xCF\x83",
                                   "\xCE\x91\xCF\x83\xCE\xB1"));
    // Equivalent, not equal: the two names differ but neither sorts before the other.
    EXPECT_EQ(compare_dir_entries(file("\xCE\x91\xCE\xA3"), file("\xCE\xB1\xCF\x82")), std::weak_ordering::equivalent);
    EXPECT_EQ(compare_dir_entries(folder("z"), file("a")), std::weak_ordering::less);
}

TEST(ReadDir, LinksHiddenNamesAndNamesThatAreNotUtf8) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
    write_file(dir / "file", "");
    ASSERT_EQ(::symlink("real", (dir / "to-dir").c_str()), 0);
    ASSERT_EQ(::symlink("file", (dir / "to-file").c_str()), 0);
    ASSERT_EQ(::symlink("missing", (dir / "dangling").c_str()), 0);
    // A link to a link whose target does not exist. Both links must still be listed, as
    // non-folders, instead of being dropped or failing the whole listing.
    ASSERT_EQ(::symlink("dangling", (dir / "chain").c_str()), 0);
    write_file(dir / ".dot", "");
    write_file(dir / "bad\xFF", "");

    auto listing = read_dir(dir.path());
    ASSERT_TRUE(listing) << listing.error().display();
    struct Expect {
        std::string name;
        bool is_dir, is_symlink, hidden;
    };
    const Expect expects[] = {
        {"real", true, false, false},     {"to-dir", true, true, false},   {"file", false, false, false},
        {"to-file", false, true, false},  {"dangling", false, true, false}, {"chain", false, true, false},
        {".dot", false, false, true},     {"bad\xEF\xBF\xBD", false, false, false},
    };
    for (const Expect& x : expects) {
        const DirEntry& e = entry_named(*listing, x.name);
        EXPECT_EQ(e.is_dir, x.is_dir) << x.name;
        EXPECT_EQ(e.is_symlink, x.is_symlink) << x.name;
        EXPECT_EQ(e.hidden, x.hidden) << x.name;
        // The shown name of this entry differs from its name on disk, so joining it to the folder
        // would not give its path; that is checked separately below.
        if (x.name != "bad\xEF\xBF\xBD") {
            EXPECT_EQ(e.path, dir.path() + "/" + x.name);
        }
    }
    EXPECT_EQ(entry_named(*listing, "bad\xEF\xBF\xBD").path, dir.path() + "/bad\xFF");
    // A link to a folder is listed among the folders.
    std::vector<std::string> names = names_of(*listing);
    // Cuts the list to the two entries that count as folders. They must lead, and "real" sorts
    // before "to-dir".
    names.resize(2);
    EXPECT_THAT(names, ElementsAre("real", "to-dir"));
}

// Names that are not UTF-8 are shown with U+FFFD but keep their own bytes in their
// path: never the path of a look-alike, and two of them never one path.
TEST(ReadDir, PathsOfNamesThatAreNotUtf8StayDistinct) {
    TempDir dir;
    for (const char* name : {"bad\xFF.txt", "bad\xEF\xBF\xBD.txt", "a\xFF", "a\xFE", "\xC3(\xE9"}) write_file(dir / name, "");
    auto listing = read_dir(dir.path());
    ASSERT_TRUE(listing);
    const std::string json = to_json(*listing);
    const std::string& d = dir.path();
    for (const std::string& path : {d + "/bad\\udcff.txt", d + "/bad\xEF\xBF\xBD.txt", d + "/a\\udcff", d + "/a\\udcfe",
                                    d + "/\\udcc3(\\udce9"})
        EXPECT_NE(json.find("\"path\":\"" + path + "\""), std::string::npos) << path << " in " << json;
    // The shown names of a\xFF and a\xFE are the same; their paths are not.
    std::vector<std::string> lookalikes;
    for (const DirEntry& e : listing->entries)
        if (e.name == "a\xEF\xBF\xBD") lookalikes.push_back(e.path);
    // Order is left open because the two shown names are equal and tie in the sort.
    EXPECT_THAT(lookalikes, ::testing::UnorderedElementsAre(d + "/a\xFF", d + "/a\xFE"));
}

// "sub " is listed as itself, not as its look-alike "sub".
TEST(ReadDir, AFolderNameEndingInABlankIsListedExactly) {
    TempDir dir;
    // Both folders exist and only the spaced one has a file in it, so listing the wrong one would
    // give an empty result.
    for (const char* name : {"sub ", "sub"}) ASSERT_EQ(::mkdir((dir / name).c_str(), 0755), 0);
    write_file(dir / "sub /in-the-spaced-one", "");
    auto listing = read_dir(dir / "sub ");
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->path, dir / "sub ");
    EXPECT_THAT(names_of(*listing), ElementsAre("in-the-spaced-one"));
}

TEST(ReadDir, CutsAfter4096EntriesOnceSorted) {
    // The limit itself and one above it: exactly 4096 entries are complete and must not be flagged
    // as truncated.
    for (std::size_t count : {std::size_t{4096}, std::size_t{4097}}) {
        TempDir dir;
        // Starting at 10000 keeps the numbers at five digits, so byte order equals numeric order
        // and the names run from f10000 to f14095.
        for (std::size_t i = 0; i < 4096; ++i) write_file(dir / ("f" + std::to_string(10000 + i)), "");
        // The 4,097th is a folder, which sorts first: the cut drops the last file.
        if (count == 4097) {
            ASSERT_EQ(::mkdir((dir / "zz").c_str(), 0755), 0);
        }
        auto listing = read_dir(dir.path());
        ASSERT_TRUE(listing);
        EXPECT_EQ(listing->entries.size(), 4096u);
        EXPECT_EQ(listing->truncated, count == 4097);
        if (count == 4097) {
            EXPECT_EQ(listing->entries.front().name, "zz");
            // zz takes one of the 4096 places, leaving 4095 for files, so f14095 is dropped.
            // Cutting before the sort could have lost any entry, even the folder.
            EXPECT_EQ(listing->entries.back().name, "f14094");
        }
    }
}

TEST(ReadDir, PathIsTheArgumentAsGivenAndEntriesJoinWithoutDoubling) {
    TempDir dir;
    write_file(dir / "x", "");
    // The text before the last slash, worked out by hand to compare with what read_dir reports.
    const std::string parent = dir.path().substr(0, dir.path().rfind('/'));

    auto slash = read_dir(dir.path() + "/");
    ASSERT_TRUE(slash);
    EXPECT_EQ(slash->path, dir.path() + "/");
    // The trailing slash stays in path but does not count as a component, so the parent is that of
    // the folder itself.
    EXPECT_EQ(slash->parent, parent);
    EXPECT_EQ(slash->entries.at(0).path, dir.path() + "/x");

    // Space, tab and U+3000 around the path are removed. As given, this path names no folder,
    // unlike "sub " above, where the blank is part of a real name.
    auto padded = read_dir(" \t" + dir.path() + "\xE3\x80\x80");
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->path, dir.path());

    // Goes down, up and back into the same folder. The dots are not resolved: path repeats them,
    // and the parent only loses its last component, leaving "/./.." at its end.
    auto dotted = read_dir(dir.path() + "/./../" + dir.path().substr(parent.size() + 1));
    ASSERT_TRUE(dotted);
    EXPECT_EQ(dotted->path, dir.path() + "/./../" + dir.path().substr(parent.size() + 1));
    EXPECT_EQ(dotted->parent, dir.path() + "/./..");

    auto root = read_dir("/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->path, "/");
    EXPECT_EQ(root->parent, std::nullopt);
    ASSERT_FALSE(root->entries.empty());
    // The root already ends in a slash, so a plain join would give "//name".
    for (const DirEntry& e : root->entries) EXPECT_EQ(e.path, "/" + e.name);
}

TEST(ReadDir, NoPathListsTheHomeFolderElseTheCurrentFolder) {
    TempDir home;
    write_file(home / "in-home", "");
    const char* saved = std::getenv("HOME");
    // Copied before setenv runs, since the pointer from getenv may not stay valid once the
    // environment changes. Later only the null test on saved is used, to tell an unset HOME from
    // an empty one.
    std::string saved_home = saved ? saved : "";
    ::setenv("HOME", home.path().c_str(), 1);
    // No argument, an empty one and one of nothing but white space all mean the home folder.
    for (std::optional<std::string> arg : {std::optional<std::string>(), std::optional<std::string>(""),
                                           std::optional<std::string>(" \t\xE3\x80\x80\n")}) {
        auto listing = read_dir(arg);
        ASSERT_TRUE(listing);
        EXPECT_EQ(listing->path, home.path());
        EXPECT_THAT(names_of(*listing), ElementsAre("in-home"));
    }
    if (saved)
        ::setenv("HOME", saved_home.c_str(), 1);
    else
        ::unsetenv("HOME");

    EXPECT_EQ(choose_listing_folder(std::nullopt, std::nullopt), ".");
    EXPECT_EQ(choose_listing_folder("  ", std::nullopt), ".");
    // The second argument is the home folder. Its invalid byte is replaced here, unlike the bytes
    // in the path of a listed entry.
    EXPECT_EQ(choose_listing_folder(std::nullopt, "/home/\xFFu"), "/home/\xEF\xBF\xBDu");
    auto here = read_dir(".");
    ASSERT_TRUE(here);
    EXPECT_EQ(here->parent, "");  // not null: "." has a component to remove
}

TEST(ReadDir, FolderThatCannotBeOpened) {
    TempDir dir;
    write_file(dir / "file", "");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        std::string path, error;
    };
    // The text is the system's message for the errno value followed by its number: 20 for
    // something that is not a folder, 2 for a missing name. For "file/below" it is the component
    // in the middle that fails.
    const Case cases[] = {
        {dir / "file", "io error: Not a directory (os error 20)"},
        {dir / "fifo", "io error: Not a directory (os error 20)"},  // answered at once, no writer needed
        {dir / "missing", "io error: No such file or directory (os error 2)"},
        {dir / "file/below", "io error: Not a directory (os error 20)"},
    };
    for (const Case& c : cases) {
        auto listing = read_dir(c.path);
        ASSERT_FALSE(listing) << c.path;
        EXPECT_EQ(listing.error().display(), c.error);
    }

    // Opens the outer folder to other users, so that "closed", with mode 0700, is the one that
    // refuses.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "closed").c_str(), 0700), 0);
    QM_EXPECT_UNPRIVILEGED([&] {
        auto r = read_dir(dir / "closed");
        // The callback answers with 0 when the expected error came back and 1 otherwise, in the
        // manner of an exit status.
        return !r && r.error().display() == "io error: Permission denied (os error 13)" ? 0 : 1;
    });
}

TEST(DirListingJson, KeysInOrder) {
    DirListing l;
    l.path = "/d\"q";
    l.parent = "/";
    // The quote in the path must come out escaped in the folder's own path and in the path of each
    // entry.
    l.entries = {{"a", "/d\"q/a", true, true, false}, {".b", "/d\"q/.b", false, false, true}};
    EXPECT_EQ(to_json(l),
              R"({"path":"/d\"q","parent":"/","entries":[)"
              R"({"name":"a","path":"/d\"q/a","isDir":true,"isSymlink":true,"hidden":false},)"
              R"({"name":".b","path":"/d\"q/.b","isDir":false,"isSymlink":false,"hidden":true}],"truncated":false})");
    // The second form: a missing parent is written as null and an empty list as [], so no key ever
    // disappears from the output.
    l.parent.reset();
    l.entries.clear();
    l.truncated = true;
    EXPECT_EQ(to_json(l), R"({"path":"/d\"q","parent":null,"entries":[],"truncated":true})");
}

}  // namespace
}  // namespace qm::files
