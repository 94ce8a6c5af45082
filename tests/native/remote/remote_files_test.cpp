/*
 * Checks that private files are opened by name inside an already opened directory without going
 * through a symlink, both when their bytes are read and when their mode is narrowed to the owner.
 */
#include "remote/remote_files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "remote/remote_dir.hpp"
#include "test_support.hpp"

namespace qm::remote {
namespace {

using test::mode_of;
using test::TempDir;
using test::write_text;

TEST(RemoteFiles, ReadingFollowsNoLink) {
    TempDir tmp;
    write_text(tmp / "target", "secret");
    ASSERT_EQ(::symlink((tmp / "target").c_str(), (tmp / "key.pem").c_str()), 0);
    auto dir = open_remote_dir(tmp.path());
    ASSERT_TRUE(dir.ok());
    // The link points at a readable file in the same folder, and reading that file by its own name
    // succeeds below, so the refusal comes from the link itself.
    EXPECT_FALSE(read_private_file(*dir, "key.pem"));
    auto plain = read_private_file(*dir, "target");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->bytes, "secret");
    EXPECT_TRUE(plain->owned_by_us);

    // Tightening a link's mode would change its target: it is left alone.
    ASSERT_EQ(::chmod((tmp / "target").c_str(), 0644), 0);
    restrict_to_owner(*dir, "key.pem");
    EXPECT_EQ(mode_of(tmp / "target"), 0644u);
    restrict_to_owner(*dir, "target");
    EXPECT_EQ(mode_of(tmp / "target"), 0600u);
}

}  // namespace
}  // namespace qm::remote
