#include "remote/remote_dir.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

#include "remote_fixture.hpp"

namespace qm::remote {
namespace {

using testing::mode_of;
using testing::read_file;
using testing::TempDir;

TEST(RemoteDir, DerivedFromTheEnvironment) {
    struct Case {
        std::map<std::string, std::string> env;
        std::optional<std::string> passwd_home;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {{{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/u"}}, "/pw", "/cfg/quillmere/remote"},
        {{{"XDG_CONFIG_HOME", "/cfg//"}}, std::nullopt, "/cfg/quillmere/remote"},
        // A relative XDG_CONFIG_HOME is ignored, as the XDG rules say.
        {{{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/u"}}, "/pw", "/home/u/.config/quillmere/remote"},
        {{{"HOME", "/home/u/"}}, "/pw", "/home/u/.config/quillmere/remote"},
        // A relative HOME would make the folder depend on the working directory.
        {{{"HOME", "home/u"}}, "/pw", "/pw/.config/quillmere/remote"},
        {{}, "/pw", "/pw/.config/quillmere/remote"},
        {{{"HOME", "/"}}, std::nullopt, "/.config/quillmere/remote"},
        // Nothing private to be found: no folder, never a shared temporary one.
        {{{"TMPDIR", "/tmp"}}, std::nullopt, std::nullopt},
        {{{"HOME", "relative"}}, "", std::nullopt},
    };
    for (const auto& c : cases) {
        EnvLookup env = [&](const char* name) -> std::optional<std::string> {
            auto it = c.env.find(name);
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(derive_remote_dir(env, c.passwd_home), c.expected)
            << "HOME=" << (c.env.count("HOME") ? c.env.at("HOME") : "-");
    }
}

TEST(RemoteDir, StateComputesItsFolderWithoutCreatingIt) {
    TempDir tmp;
    const std::string config = tmp / "config";
    const char* old = std::getenv("XDG_CONFIG_HOME");
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    auto state = remote_state_new();
    if (saved) ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(state->remote_dir, config + "/quillmere/remote");
    EXPECT_FALSE(std::filesystem::exists(config));
}

TEST(RemoteDir, CreatesMissingFoldersPrivately) {
    TempDir tmp;
    const std::string dir = tmp / "config/quillmere/remote";
    auto fd = open_remote_dir(dir);
    ASSERT_TRUE(fd) << fd.error().display();
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(tmp / "config/quillmere"), 0700u);
    EXPECT_TRUE(open_remote_dir(dir));  // an existing safe folder is used as it is
}

TEST(RemoteDir, RefusesAFolderThatIsNotSafe) {
    TempDir tmp;
    const std::string dir = tmp / "remote";

    EXPECT_EQ(open_remote_dir(std::nullopt).error().kind(), AppError::Kind::Remote);

    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0770), 0);
    auto group_writable = open_remote_dir(dir);
    ASSERT_FALSE(group_writable);
    EXPECT_EQ(group_writable.error().display(), "remote control: the folder " + dir + " is writable by other users");
    ASSERT_EQ(::chmod(dir.c_str(), 0702), 0);
    EXPECT_FALSE(open_remote_dir(dir));
    ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
    EXPECT_TRUE(open_remote_dir(dir));

    // A link planted in place of the folder is not followed, even to a safe folder.
    const std::string link = tmp / "link";
    ASSERT_EQ(::symlink(dir.c_str(), link.c_str()), 0);
    auto linked = open_remote_dir(link);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().display(), "remote control: the folder " + link + " is not a directory");

    // A folder of another user: as root, one handed to "nobody"; otherwise one of root's.
    std::string foreign = "/";
    if (::geteuid() == 0) {
        foreign = tmp / "foreign";
        ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    }
    auto other = open_remote_dir(foreign);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().display(), "remote control: the folder " + foreign + " belongs to another user");
}

TEST(RemoteDir, PrivateFileReplacesTheTargetWholeAndPrivately) {
    TempDir tmp;
    auto dir = open_remote_dir(tmp.path());
    ASSERT_TRUE(dir);
    ASSERT_TRUE(write_private_file(*dir, "devices.json", "[]"));
    EXPECT_EQ(read_file(tmp / "devices.json"), "[]");
    EXPECT_EQ(mode_of(tmp / "devices.json"), 0600u);

    // A link in place of the target is replaced, and what it pointed to is untouched.
    const std::string elsewhere = tmp / "elsewhere";
    { std::ofstream(elsewhere) << "keep"; }
    ASSERT_EQ(::symlink(elsewhere.c_str(), (tmp / "key.pem").c_str()), 0);
    ASSERT_TRUE(write_private_file(*dir, "key.pem", std::string(100'000, 'k')));
    EXPECT_EQ(read_file(elsewhere), "keep");
    EXPECT_EQ(read_file(tmp / "key.pem").size(), 100'000u);
    EXPECT_EQ(mode_of(tmp / "key.pem"), 0600u);

    // No temporary file is left behind.
    std::size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(tmp.path())) entries += !e.path().empty();
    EXPECT_EQ(entries, 3u);
}

// What a write killed before its rename leaves, and files made by other hands.
TEST(RemoteDir, OpeningRemovesDeadWritersTempFilesAndTightensModes) {
    TempDir tmp;
    const auto make = [&](const std::string& name, unsigned mode, bool old) {
        const std::string path = tmp / name;
        { std::ofstream(path) << "hash"; }
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        if (!old) return;
        const timespec long_ago[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), long_ago, AT_SYMLINK_NOFOLLOW), 0);
    };
    make(".devices.json.tmp-00112233aabbccdd", 0600, true);
    make(".key.pem.tmp-0123456789abcdef", 0600, true);
    make(".devices.json.tmp-fedcba9876543210", 0600, false);  // a write may be under way
    make(".devices.json.tmp-0011", 0600, true);                // not a name we give
    make("devices.json.tmp-00112233aabbccdd", 0600, true);
    make(".devices.json.tmp-00112233AABBCCDD", 0600, true);
    make("devices.json", 0644, false);
    make("audit.log", 0664, false);
    make("key.pem", 0604, false);
    make("cert.pem", 0644, false);
    // A live writer's file, however old, is its own.
    make(".audit.tmp-aaaaaaaaaaaaaaaa", 0600, true);
    platform::OwnedFd held(::open((tmp / ".audit.tmp-aaaaaaaaaaaaaaaa").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);

    ASSERT_TRUE(open_remote_dir(tmp.path()));

    std::set<std::string> left;
    for (auto& e : std::filesystem::directory_iterator(tmp.path())) left.insert(e.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{".devices.json.tmp-fedcba9876543210", ".devices.json.tmp-0011",
                                           "devices.json.tmp-00112233aabbccdd", ".devices.json.tmp-00112233AABBCCDD",
                                           ".audit.tmp-aaaaaaaaaaaaaaaa", "devices.json", "audit.log", "key.pem",
                                           "cert.pem"}));
    EXPECT_EQ(mode_of(tmp / "devices.json"), 0600u);
    EXPECT_EQ(mode_of(tmp / "audit.log"), 0600u);
    EXPECT_EQ(mode_of(tmp / "key.pem"), 0600u);
    EXPECT_EQ(mode_of(tmp / "cert.pem"), 0644u);  // public, and left as it is
}

}  // namespace
}  // namespace qm::remote
