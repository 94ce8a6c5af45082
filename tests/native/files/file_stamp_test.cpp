/*
 * Checks how a file's change time and size are read, written as JSON and read back. The stamp
 * tests give real files exact times and look at two levels of result: the outer one fails on an
 * error, the inner one is empty when nothing is there. The JSON tests need no files and compare
 * exact texts, including the wording of each refusal.
 */
#include "files/file_stamp.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/json_parse.hpp"
#include "files_fixture.hpp"

namespace qm::files {
namespace {

using test::TempDir;
using test::write_file;

void set_mtime(const std::string& path, time_t sec, long nsec) {
    // UTIME_OMIT leaves the access time as it is; the second entry sets the modification time.
    timespec times[2] = {{0, UTIME_OMIT}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(FileStamp, WholeMillisecondsSince1970AndZeroBefore) {
    TempDir dir;
    const std::string p = dir / "f";
    write_file(p, "12345");
    struct Case {
        time_t sec;
        long nsec;
        std::uint64_t ms;
    };
    // Parts of a millisecond are cut off, not rounded: 123'999'999 ns gives 123 ms, and 999'999 ns
    // gives 0. A time before 1970 has no unsigned value and becomes 0.
    const Case cases[] = {
        {1'700'000'000, 123'999'999, 1'700'000'000'123},
        {0, 999'999, 0},
        {0, 1'000'000, 1},
        {-5000, 0, 0},
    };
    for (const Case& c : cases) {
        set_mtime(p, c.sec, c.nsec);
        auto stamp = file_stamp(p);
        ASSERT_TRUE(stamp);
        ASSERT_TRUE(*stamp);
        EXPECT_EQ(**stamp, (FileStamp{c.ms, 5})) << c.sec;
    }
}

TEST(FileStamp, MissingIsNoneOtherFailuresAreIo) {
    TempDir dir;
    write_file(dir / "file", "abc");
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("file", (dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink("gone", (dir / "dangling").c_str()), 0);

    // A missing file, a path through missing folders and a link to nothing all count as "not
    // there", which is an answer and not an error.
    for (const std::string& missing : {dir / "missing", dir / "no/such/folder", dir / "dangling"}) {
        auto r = file_stamp(missing);
        ASSERT_TRUE(r) << missing;
        EXPECT_FALSE(*r) << missing;
    }
    // The space in front and the tab behind are trimmed from the path. The size is the 3 bytes of
    // the target, not the 4 characters of the name stored in the link.
    auto via_link = file_stamp(" " + dir / "link" + "\t");
    ASSERT_TRUE(via_link && *via_link);
    EXPECT_EQ((*via_link)->size, 3u);
    auto folder = file_stamp(dir / "folder");
    ASSERT_TRUE(folder && *folder);

    // A path that goes through a regular file fails with ENOTDIR, which is kept apart from
    // "missing".
    auto below_file = file_stamp(dir / "file/x");
    ASSERT_FALSE(below_file);
    EXPECT_EQ(below_file.error().display(), "io error: Not a directory (os error 20)");
}

TEST(FileStampJson, ObjectOrNull) {
    // The largest 64-bit value must come out digit by digit; passing through a double would change
    // it.
    EXPECT_EQ(to_json(std::optional<FileStamp>(FileStamp{18446744073709551615u, 0})),
              R"({"modifiedMs":18446744073709551615,"size":0})");
    EXPECT_EQ(to_json(std::optional<FileStamp>()), "null");
}

TEST(FileStampReader, ObjectOrTwoElementArray) {
    struct Case {
        std::string json;
        std::string outcome;  // "ms/size" when read, else the refusal
    };
    // Fields may come in any order, unknown ones are skipped, and of a repeated one the last
    // counts: size 2 then 3 reads as 3. Numbers must be whole and written so, hence 1.0 is
    // refused. An array has to hold exactly two values, the time first.
    const Case cases[] = {
        {R"({"modifiedMs":1700000000123,"size":42})", "1700000000123/42"},
        {R"({"size":0,"modifiedMs":0,"other":"ignored"})", "0/0"},
        {R"({"modifiedMs":1,"size":2,"size":3})", "1/3"},
        {R"([18446744073709551615,7])", "18446744073709551615/7"},
        {R"({"modifiedMs":1})", "missing field `size`"},
        {R"({"modifiedMs":-1,"size":2})", "invalid value: integer `-1`, expected u64"},
        {R"({"modifiedMs":1.0,"size":2})", "invalid type: floating point `1.0`, expected u64"},
        {R"({"modifiedMs":"1","size":2})", "invalid type: string \"1\", expected u64"},
        {R"([1])", "invalid length 1, expected struct FileStamp with 2 elements"},
        {R"([1,2,3])", "invalid length 3, expected fewer elements in array"},
        {R"("1/2")", "invalid type: string \"1/2\", expected struct FileStamp"},
        {R"(null)", "invalid type: null, expected struct FileStamp"},
    };
    for (const Case& c : cases) {
        auto v = parse_json(c.json);
        ASSERT_TRUE(v) << c.json;
        auto r = read_file_stamp(*v);
        std::string outcome =
            r ? std::to_string(r->modified_ms) + "/" + std::to_string(r->size) : r.error().text;
        EXPECT_EQ(outcome, c.outcome) << c.json;
    }
}

}  // namespace
}  // namespace qm::files
