/*
 * Runs the private file and folder writers against a real scratch folder and checks modes,
 * contents and refusals. The fixture gives each test an empty folder, in which the test plants
 * links, wide modes, a FIFO or another user's entries before calling the writer. A refusal must
 * leave what was there untouched, so the planted contents are read back afterwards.
 */
#include "platform/private_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

class PrivateFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep parallel runs apart. The folder is still cleared
        // first, since a crashed run with the same id may have left entries behind.
        dir = fs::temp_directory_path() / ("qm-private-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static mode_t mode_of(const fs::path& p) {
        // lstat describes a link itself, not what it points to. The mask drops the file type and
        // keeps the permission, setuid, setgid and sticky bits. If lstat fails, st stays zeroed
        // and the result is 0.
        struct stat st{};
        ::lstat(p.c_str(), &st);
        return st.st_mode & 07777;
    }

    fs::path dir;
};

TEST_F(PrivateFiles, NewFileIsPrivateAndAnOwnPrivateFileIsReplaced) {
    auto path = dir / "rc";
    ASSERT_TRUE(write_private_file(path, "first version, longer"));
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(slurp(path), "first version, longer");
    // The second text is shorter on purpose: a writer that did not cut the old content off would
    // leave "version, longer" style remains behind it.
    ASSERT_TRUE(write_private_file(path, "second"));
    EXPECT_EQ(slurp(path), "second");
}

TEST_F(PrivateFiles, PlantedEntriesAreRefusedAndNothingIsWrittenThroughThem) {
    auto target = dir / "victim";
    std::ofstream(target) << "precious";
    ::chmod(target.c_str(), 0600);

    auto link = dir / "symlink";
    fs::create_symlink(target, link);
    auto dangling = dir / "dangling";
    fs::create_symlink(dir / "would-be-created", dangling);
    auto hard = dir / "hardlink";
    // The hard link is the same file as the victim, a regular one with mode 0600, so neither type
    // nor mode tells it apart. Its link count of 2 does.
    fs::create_hard_link(target, hard);
    auto wide = dir / "wide";
    std::ofstream(wide) << "x";
    ::chmod(wide.c_str(), 0644);
    auto fifo = dir / "fifo";
    ::mkfifo(fifo.c_str(), 0600);
    auto folder = dir / "folder";
    fs::create_directory(folder);

    // Opening a FIFO for writing normally blocks until a reader comes, and none does here, so the
    // call must also return.
    for (const auto& p : {link, dangling, hard, wide, fifo, folder}) {
        auto r = write_private_file(p, "planted?");
        ASSERT_FALSE(r) << p;
        // The expected code is 0 and not an errno, so the step text alone carries the reason.
        EXPECT_EQ(r.error().code, 0) << p;
        EXPECT_NE(r.error().step.find("refusing to use"), std::string::npos) << r.error().step;
    }
    EXPECT_EQ(slurp(target), "precious");
    EXPECT_FALSE(fs::exists(dir / "would-be-created"));
    EXPECT_EQ(slurp(wide), "x");
}

TEST_F(PrivateFiles, FileOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a file to another user";
    auto path = dir / "foreign";
    std::ofstream(path) << "theirs";
    ::chmod(path.c_str(), 0600);
    // Changing the owner needs root. The mode is already private, which leaves the owner as the
    // ground for refusal.
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(write_private_file(path, "ours"));
    EXPECT_EQ(slurp(path), "theirs");

    auto folder = dir / "foreign-folder";
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0700);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(make_private_dir(folder));
}

TEST_F(PrivateFiles, FolderIsCreatedWithParentsOrReusedWhenPrivate) {
    auto nested = dir / "a" / "b" / "zdot";
    auto fd = make_private_dir(nested);
    ASSERT_TRUE(fd) << fd.error().step;
    EXPECT_EQ(mode_of(nested), 0700u);
    // The name is given relative to the folder's descriptor, so fd must stay alive until the write
    // is done.
    ASSERT_TRUE(write_private_file_at(fd->get(), ".zshrc", "one"));
    EXPECT_EQ(mode_of(nested / ".zshrc"), 0600u);

    auto again = make_private_dir(nested);
    ASSERT_TRUE(again);
    ASSERT_TRUE(write_private_file_at(again->get(), ".zshrc", "two"));
    EXPECT_EQ(slurp(nested / ".zshrc"), "two");
}

TEST_F(PrivateFiles, PlantedFoldersAreRefused) {
    auto real = dir / "real";
    fs::create_directory(real);
    ::chmod(real.c_str(), 0700);
    auto link = dir / "link";
    fs::create_directory_symlink(real, link);
    auto wide = dir / "wide";
    fs::create_directory(wide);
    ::chmod(wide.c_str(), 0755);
    auto file = dir / "file";
    std::ofstream(file) << "";

    // The link's target is a real folder with mode 0700, so following the link would wrongly find
    // it acceptable.
    for (const auto& p : {link, wide, file}) {
        auto r = make_private_dir(p);
        ASSERT_FALSE(r) << p;
        EXPECT_NE(r.error().step.find("refusing to use"), std::string::npos) << r.error().step;
    }
}

}  // namespace
}  // namespace qm::platform
