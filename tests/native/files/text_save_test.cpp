#include "files/text_save.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "files/save_locks.hpp"
#include "files_fixture.hpp"

namespace qm::files {
namespace {

using test::mode_of;
using test::read_file;
using test::TempDir;
using test::write_file;
using ::testing::UnorderedElementsAreArray;

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    return out;
}

FileStamp stamp_of(const std::string& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) throw std::runtime_error("stat " + p);
    return stamp_from_stat(st);
}

TEST(WriteTextFile, StampCheckMatrix) {
    enum class Expect { Current, OtherSize, OtherTime, None };
    struct Case {
        const char* name;
        bool exists;
        Expect expected;
        bool answers_stamp;  // else null
    };
    const Case cases[] = {
        {"matching stamp", true, Expect::Current, true},
        {"other size", true, Expect::OtherSize, false},
        {"other time", true, Expect::OtherTime, false},
        {"no expected stamp", true, Expect::None, true},
        {"expected but missing", false, Expect::OtherSize, false},
        {"no expected and missing", false, Expect::None, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string p = dir / "notes.txt";
        if (c.exists) write_file(p, "old text\n");
        std::optional<FileStamp> expected;
        if (c.expected != Expect::None) expected = c.exists ? stamp_of(p) : FileStamp{1, 9};
        if (c.expected == Expect::OtherSize) expected->size += 1;
        if (c.expected == Expect::OtherTime) expected->modified_ms -= 1;

        auto r = write_text_file_atomic(p, "new\r\n\xEF\xBB\xBF text", expected);
        ASSERT_TRUE(r) << c.name << ": " << r.error().display();
        if (c.answers_stamp) {
            ASSERT_TRUE(*r) << c.name;
            EXPECT_EQ(read_file(p), "new\r\n\xEF\xBB\xBF text") << c.name;
            EXPECT_EQ(**r, stamp_of(p)) << c.name;
        } else {
            EXPECT_FALSE(*r) << c.name;
            if (c.exists)
                EXPECT_EQ(read_file(p), "old text\n") << c.name;
            else
                EXPECT_FALSE(std::filesystem::exists(p)) << c.name;
        }
        EXPECT_THAT(names_in(dir.path()),
                    UnorderedElementsAreArray(c.exists || c.answers_stamp ? std::vector<std::string>{"notes.txt"}
                                                                          : std::vector<std::string>{}))
            << c.name << ": no temporary file is left";
    }
}

TEST(WriteTextFile, MissingFolder) {
    TempDir dir;
    auto with_expected = write_text_file_atomic(dir / "no/x", "a", FileStamp{1, 1});
    ASSERT_TRUE(with_expected);
    EXPECT_FALSE(*with_expected);
    auto without = write_text_file_atomic(dir / "no/x", "a", std::nullopt);
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error().display(), "io error: No such file or directory (os error 2)");
}

TEST(WriteTextFile, ReadOnlyTargetIsRefusedAfterTheStampCheck) {
    TempDir dir;
    const std::string p = dir / "ro.txt";
    write_file(p, "keep");
    ASSERT_EQ(::chmod(p.c_str(), 0444), 0);

    auto matching = write_text_file_atomic(p, "changed", stamp_of(p));
    ASSERT_FALSE(matching);
    EXPECT_EQ(matching.error().display(), "io error: permission denied");
    FileStamp other = stamp_of(p);
    other.size = 99;
    auto stale = write_text_file_atomic(p, "changed", other);
    ASSERT_TRUE(stale);
    EXPECT_FALSE(*stale);
    auto forced = write_text_file_atomic(p, "changed", std::nullopt);
    ASSERT_FALSE(forced);
    EXPECT_EQ(read_file(p), "keep");
    EXPECT_THAT(names_in(dir.path()), UnorderedElementsAreArray({"ro.txt"}));
}

TEST(WriteTextFile, NoWriteAccessForThisUserIsReadOnly) {
    TempDir dir;
    const std::string p = dir / "theirs.txt";
    write_file(p, "keep");
    ASSERT_EQ(::chmod(p.c_str(), 0644), 0);
    // The folder is open to all, so only the file's own permission can stop the save.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    QM_EXPECT_UNPRIVILEGED([&] {
        auto r = write_text_file_atomic(p, "changed", std::nullopt);
        return !r && r.error().display() == "io error: permission denied" ? 0 : 1;
    });
    EXPECT_EQ(read_file(p), "keep");
    EXPECT_THAT(names_in(dir.path()), UnorderedElementsAreArray({"theirs.txt"}));
}

TEST(WriteTextFile, ModeOwnerAndLinksAreKept) {
    TempDir dir;
    const std::string p = dir / "script.sh";
    write_file(p, "#!/bin/sh\n");
    ASSERT_EQ(::chmod(p.c_str(), 0750), 0);
    ASSERT_TRUE(write_text_file_atomic(p, "#!/bin/sh\necho hi\n", std::nullopt));
    EXPECT_EQ(mode_of(p), 0750u);

    // Root saving another user's file leaves it theirs (elsewhere the chown fails and
    // there is nothing to check).
    if (::chown(p.c_str(), 65534, 65534) == 0) {
        ASSERT_TRUE(write_text_file_atomic(p, "x", std::nullopt));
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }

    ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
    write_file(dir / "real/target.txt", "old");
    ASSERT_EQ(::symlink("real/target.txt", (dir / "link.txt").c_str()), 0);
    auto via_link = write_text_file_atomic(dir / "link.txt", "through the link", stamp_of(dir / "link.txt"));
    ASSERT_TRUE(via_link && *via_link);
    EXPECT_EQ(read_file(dir / "real/target.txt"), "through the link");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt"));
    EXPECT_THAT(names_in(dir / "real"), UnorderedElementsAreArray({"target.txt"}));
}

TEST(WriteTextFile, NewFileGetsTheUsualModeUnderTheUmask) {
    TempDir dir;
    for (mode_t mask : {mode_t{022}, mode_t{077}}) {
        mode_t saved = ::umask(mask);
        const std::string p = dir / ("new" + std::to_string(mask));
        auto r = write_text_file_atomic(p, "x", std::nullopt);
        ::umask(saved);
        ASSERT_TRUE(r && *r);
        EXPECT_EQ(mode_of(p), 0666u & ~mask);
    }
}

TEST(WriteTextFile, PlantedTemporaryNameCannotRedirectTheSave) {
    TempDir dir;
    const std::string p = dir / "notes.txt";
    write_file(p, "old");
    write_file(dir / "victim", "untouched");
    const std::string planted = dir / (".notes.txt.quillmere-" + std::to_string(::getpid()) + ".tmp");
    ASSERT_EQ(::symlink((dir / "victim").c_str(), planted.c_str()), 0);

    auto r = write_text_file_atomic(p, "new", stamp_of(p));
    ASSERT_TRUE(r && *r) << (r ? "null" : r.error().display());
    EXPECT_EQ(read_file(p), "new");  // written in place instead
    EXPECT_EQ(read_file(dir / "victim"), "untouched");
    EXPECT_TRUE(std::filesystem::is_symlink(planted));  // not ours to remove
}

TEST(WriteTextFile, FallsBackToWritingInPlace) {
    TempDir dir;
    // A folder in the target's place: the rename and the direct write both fail, and
    // the temporary file goes.
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
    auto r = write_text_file_atomic(dir / "folder", "x", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "io error: Is a directory (os error 21)");
    EXPECT_THAT(names_in(dir.path()), UnorderedElementsAreArray({"folder"}));

    // A folder where this user may not create the temporary file, holding a file
    // they may write.
    const std::string p = dir / "shared.txt";
    write_file(p, "old");
    ASSERT_EQ(::chmod(p.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    QM_EXPECT_UNPRIVILEGED([&] {
        auto saved = write_text_file_atomic(p, "in place", std::nullopt);
        return saved && *saved ? 0 : 1;
    });
    EXPECT_EQ(read_file(p), "in place");
}

TEST(WriteTextFile, SavesOfOneTargetWaitForEachOther) {
    TempDir dir;
    const std::string p = dir / "a.txt";
    write_file(p, "old");
    std::future<bool> save;
    {
        // Another save of the same file, by a different spelling of its path.
        SaveLocks::Hold busy = save_locks().hold(save_lock_key(dir / "./a.txt"));
        save = std::async(std::launch::async, [&] { return write_text_file_atomic(p, "new", std::nullopt).ok(); });
        EXPECT_EQ(save.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        EXPECT_EQ(read_file(p), "old");
    }
    EXPECT_TRUE(save.get());
    EXPECT_EQ(read_file(p), "new");

    EXPECT_EQ(save_lock_key(dir / "./missing.txt"), std::filesystem::canonical(dir.path()).string() + "/missing.txt");
}

}  // namespace
}  // namespace qm::files
