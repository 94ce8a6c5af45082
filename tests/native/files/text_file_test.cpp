/*
 * Exercises reading a text file for editing, against real files in a temporary folder. A read
 * either answers the content with its path, canonical path and stamp, or fails with a text meant
 * for display, and the tests compare that text exactly. They cover which check wins when several
 * could fail, how links and blanks in names are treated, and how the answer is written as JSON.
 * The stamp read here has to equal one made from the file's own stat data.
 */
#include "files/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "files_fixture.hpp"
#include "platform/owned_fd.hpp"

namespace qm::files {
namespace {

using test::TempDir;
using test::write_file;

// Turns a result into one comparable text. An unexpected success becomes "(read N bytes)", which
// matches no expected error and shows in the failure message how much was read.
std::string read_error(const std::string& path) {
    auto r = read_text_file_checked(path);
    return r ? "(read " + std::to_string(r->content.size()) + " bytes)" : r.error().display();
}

TEST(ReadTextFile, SizeLimitIsTakenFromTheMetadata) {
    TempDir dir;
    // The limit is inclusive: 8 * 1024 * 1024 = 8,388,608 bytes are still read, and one byte more
    // is refused below.
    write_file(dir / "exact", std::string(8'388'608, 'a'));
    auto exact = read_text_file_checked(dir / "exact");
    ASSERT_TRUE(exact) << exact.error().display();
    EXPECT_EQ(exact->content.size(), 8'388'608u);
    EXPECT_EQ(exact->stamp.size, 8'388'608u);

    struct Case {
        off_t size;
        std::string error;
    };
    // The size shown is in whole units of 1,048,576 bytes, rounded down: 20,000,000 / 1,048,576 is
    // about 19.07, shown as 19. One byte over the limit therefore reads as 8 MB against a limit of
    // 8 MB.
    const Case cases[] = {
        {8'388'609, "too large (8 MB, the limit is 8 MB)"},
        {20'000'000, "too large (19 MB, the limit is 8 MB)"},
    };
    for (const Case& c : cases) {
        const std::string p = dir / ("big" + std::to_string(c.size));
        write_file(p, "");
        // Extending the file gives it the size without writing data. Its content reads as NUL
        // bytes, so getting the size error and not "binary file" shows that the size is checked
        // first.
        ASSERT_EQ(::truncate(p.c_str(), c.size), 0);
        EXPECT_EQ(read_error(p), c.error);
    }
}

TEST(ReadTextFile, ContentChecks) {
    TempDir dir;
    // The search for a NUL covers the first 8192 bytes. Index 8191 is the last one inside, index
    // 8192 the first outside, and a NUL there is accepted as content.
    std::string nul_at_8192(9000, 'x');
    nul_at_8192[8191] = '\0';
    std::string nul_at_8193(9000, 'x');
    nul_at_8193[8192] = '\0';
    struct Case {
        std::string name, bytes, error;  // empty error: read back unchanged
    };
    // The NUL check comes before the UTF-8 check: the UTF-16 bytes fail both and are called
    // binary. The UTF-8 check covers the whole content, as the bad byte at index 10000 shows. Byte
    // order marks and mixed line ends come back unchanged.
    const Case cases[] = {
        {"empty", "", ""},
        {"bom-crlf", "\xEF\xBB\xBFline\r\nnext\rlast\n", ""},
        {"nul-8193", nul_at_8193, ""},
        {"nul-8192", nul_at_8192, "binary file"},
        {"utf16", std::string("\xFF\xFEh\0i\0", 6), "binary file"},
        {"latin1", "caf\xE9 cr\xE8me", "not UTF-8 text"},
        {"surrogate", "a\xED\xA0\x80", "not UTF-8 text"},
        {"late-bad-byte", std::string(10000, 'x') + "\xFF", "not UTF-8 text"},
    };
    for (const Case& c : cases) {
        write_file(dir / c.name, c.bytes);
        auto r = read_text_file_checked(dir / c.name);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.name << ": " << r.error().display();
            EXPECT_EQ(r->content, c.bytes) << c.name;
            EXPECT_EQ(r->stamp.size, c.bytes.size());
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error().display(), c.error) << c.name;
        }
    }
}

TEST(ReadTextFile, PathStampAndFailures) {
    TempDir dir;
    write_file(dir / "notes.txt", "hi\n");
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("folder", (dir / "to-folder").c_str()), 0);

    // The slash operator binds tighter than plus, so the blank and the line feed surround the
    // complete path. The answer holds the path as it was found, without them.
    auto r = read_text_file_checked(" " + dir / "notes.txt" + "\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->path, dir / "notes.txt");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "notes.txt").c_str(), &st), 0);
    EXPECT_EQ(r->stamp, stamp_from_stat(st));

    EXPECT_EQ(read_error(dir / "folder"), "is a directory");
    EXPECT_EQ(read_error(dir / "to-folder"), "is a directory");
    EXPECT_EQ(read_error(dir / "missing"), "io error: No such file or directory (os error 2)");
    EXPECT_EQ(read_error(dir / "notes.txt/x"), "io error: Not a directory (os error 20)");

    // Other users may now search the folder, so the file's own mode 0600 is what refuses the read.
    // The callback answers 0 when the expected error came.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir / "notes.txt").c_str(), 0600), 0);
    QM_EXPECT_UNPRIVILEGED(
        [&] { return read_error(dir / "notes.txt") == "io error: Permission denied (os error 13)" ? 0 : 1; });
}

// Only regular files are read: a FIFO would read as empty (and a save then put a
// regular file in its place), a device can act when opened. Links are followed
// to what they name.
TEST(ReadTextFile, AnythingButARegularFileIsRefusedByKind) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("fifo", (dir / "to-fifo").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", (dir / "to-null").c_str()), 0);
    struct Case {
        std::string path, error;
    };
    // The links are followed before the kind is judged, so the error names the target's kind. An
    // open of a FIFO for reading can block until a writer comes, and /dev/zero has no end, so the
    // kind must be known before reading starts.
    const Case cases[] = {
        {dir / "fifo", "is a named pipe, not a regular file"},
        {dir / "to-fifo", "is a named pipe, not a regular file"},
        {"/dev/null", "is a character device, not a regular file"},
        {dir / "to-null", "is a character device, not a regular file"},
        {"/dev/zero", "is a character device, not a regular file"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_error(c.path), c.error) << c.path;
}

// Two spellings and a link to one file answer one canonical path.
TEST(ReadTextFile, CanonicalPathIsTheSameForEverySpelling) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    write_file(dir / "sub/g.txt", "g");
    ASSERT_EQ(::symlink("sub/g.txt", (dir / "link.txt").c_str()), 0);
    const std::string canonical = std::filesystem::canonical(dir / "sub/g.txt").string();
    // The path in the answer keeps the caller's spelling, while the canonical one has dots and
    // links resolved. That makes the canonical path the one to compare when asking whether two
    // paths name the same file.
    for (const std::string& p : {dir / "sub/g.txt", dir / "sub/./g.txt", dir / "sub/../sub/g.txt", dir / "link.txt"}) {
        auto r = read_text_file_checked(p);
        ASSERT_TRUE(r) << p;
        EXPECT_EQ(r->path, p);
        EXPECT_EQ(r->canonical, canonical) << p;
    }
}

// A name that begins or ends with a blank is read exactly; only text that names
// nothing as given is trimmed.
TEST(ReadTextFile, BlanksAtTheEndsOfAnExistingNameAreKept) {
    TempDir dir;
    // Both names have to exist: if the path were trimmed first, the read of "trail " would quietly
    // return the content of "trail".
    write_file(dir / "trail ", "with the space");
    write_file(dir / "trail", "without");
    auto exact = read_text_file_checked(dir / "trail ");
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->path, dir / "trail ");
    EXPECT_EQ(exact->content, "with the space");
    auto pasted = read_text_file_checked(" " + dir / "trail" + "\n");
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->content, "without");
}

TEST(TextFileJson, KeysInOrder) {
    TextFile f{"/d/a.txt", "l1\n\"q\"", {1700000000123, 6}, "/real/a\xff.txt"};
    EXPECT_EQ(to_json(f), R"({"path":"/d/a.txt","content":"l1\n\"q\"","stamp":{"modifiedMs":1700000000123,"size":6},)"
                          R"("canonical":"/real/a\udcff.txt"})");
    // The answer with the content beside its text reads the same once joined.
    SplitJson split = to_split_json(f);
    // The split form puts a small marker where the content would stand and carries the text beside
    // the JSON. Joining has to restore exactly the one-piece answer, escapes included.
    EXPECT_EQ(split.json, R"({"path":"/d/a.txt","content":{"__qmText":0},"stamp":{"modifiedMs":1700000000123,"size":6},)"
                          R"("canonical":"/real/a\udcff.txt"})");
    EXPECT_EQ(join_split_json(split), to_json(f));
}

}  // namespace
}  // namespace qm::files
