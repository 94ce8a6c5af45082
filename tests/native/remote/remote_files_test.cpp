#include "remote/remote_files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "test_support.hpp"

namespace qm::remote {
namespace {

using test::file_mode;
using test::read_text;
using test::TempDir;
using test::write_text;

TEST(RemoteDir, CreatedPrivateWithItsParents) {
    TempDir tmp;
    std::string dir = tmp.sub("a/b/remote");
    ASSERT_TRUE(ensure_remote_dir(dir).ok());
    EXPECT_EQ(file_mode(tmp.sub("a")), 0700u);
    EXPECT_EQ(file_mode(dir), 0700u);
    EXPECT_TRUE(ensure_remote_dir(dir).ok());
}

TEST(RemoteDir, PlantedFoldersAreRefused) {
    TempDir tmp;
    std::string dir = tmp.sub("remote");

    ASSERT_EQ(::mkdir(dir.c_str(), 0770), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0770), 0);
    auto group_writable = ensure_remote_dir(dir);
    ASSERT_FALSE(group_writable.ok());
    EXPECT_EQ(group_writable.error().kind(), AppError::Kind::Remote);

    ASSERT_EQ(::rmdir(dir.c_str()), 0);
    ASSERT_EQ(::mkdir(tmp.sub("elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(tmp.sub("elsewhere").c_str(), dir.c_str()), 0);
    EXPECT_FALSE(ensure_remote_dir(dir).ok());
    ASSERT_EQ(::unlink(dir.c_str()), 0);

    if (::geteuid() == 0) {
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(ensure_remote_dir(dir).ok());
    }

    EXPECT_EQ(ensure_remote_dir("").error().display(),
              "remote control: no private folder for the remote-control files could be found");
}

TEST(RemoteFiles, WriteReplacesWholeAndPrivately) {
    TempDir tmp;
    write_text(tmp.sub("devices.json"), "old");
    ASSERT_EQ(::chmod(tmp.sub("devices.json").c_str(), 0644), 0);
    ASSERT_TRUE(write_remote_file(tmp.path(), "devices.json", "new content").ok());
    EXPECT_EQ(read_text(tmp.sub("devices.json")), "new content");
    EXPECT_EQ(file_mode(tmp.sub("devices.json")), 0600u);
    // No temporary file is left behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(tmp.path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(RemoteFiles, LinksAreNotFollowed) {
    TempDir tmp;
    write_text(tmp.sub("target"), "secret");
    ASSERT_EQ(::symlink(tmp.sub("target").c_str(), tmp.sub("devices.json").c_str()), 0);
    EXPECT_FALSE(read_remote_file(tmp.path(), "devices.json"));
    // Writing replaces the link itself, never the file it points to.
    ASSERT_TRUE(write_remote_file(tmp.path(), "devices.json", "[]").ok());
    EXPECT_EQ(read_text(tmp.sub("target")), "secret");
    EXPECT_EQ(read_text(tmp.sub("devices.json")), "[]");
}

TEST(RemoteFiles, WriteIntoMissingFolderFails) {
    TempDir tmp;
    auto r = write_remote_file(tmp.sub("missing"), "x", "y");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "io error: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace qm::remote
