/*
 * Exercises saving a text file on a real file system, from the ordinary save to the full disk. A
 * save has three outcomes: an error, success without a stamp when the file is not in the expected
 * state, and success with the new stamp. The usual way is a temporary file beside the target that
 * is renamed over it; writing in place is the fallback when that file cannot be created. Most
 * tests therefore check the target's content and also the folder's names, to see that nothing was
 * left behind.
 */
#include "files/text_save.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <future>

#include "files/save_locks.hpp"
#include "files_fixture.hpp"
#include "platform/owned_fd.hpp"

namespace qm::files {
namespace {

using test::mode_of;
using test::read_file;
using test::TempDir;
using test::write_file;
using ::testing::UnorderedElementsAreArray;

// The order is whatever the directory gives, so lists of expected names are compared without
// regard to order.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    return out;
}

// Follows links, like the saves do, so the stamp of a link is that of its target. It throws for a
// missing file, so the matrix below calls it for existing files and makes up a stamp for the
// others.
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
    // A mismatch is an answer without a stamp, not an error, and leaves the disk as it was. A
    // missing file counts as a mismatch when a stamp was expected, so a file deleted elsewhere is
    // not silently recreated; without an expected stamp it is created.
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
        // One millisecond or one byte of difference is enough, and an earlier time counts as much
        // as a later one: the stamps must be equal.
        if (c.expected == Expect::OtherTime) expected->modified_ms -= 1;

        // The text mixes a CRLF with a byte order mark in the middle. Both must reach the disk
        // unchanged, without any conversion of line ends.
        auto r = write_text_file_atomic(p, "new\r\n\xEF\xBB\xBF text", expected);
        ASSERT_TRUE(r) << c.name << ": " << r.error().display();
        if (c.answers_stamp) {
            ASSERT_TRUE(*r) << c.name;
            EXPECT_EQ(read_file(p), "new\r\n\xEF\xBB\xBF text") << c.name;
            // The answered stamp describes the file as it stands after the save, so a caller can
            // pass it as the expected stamp of its next save.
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
    // With an expected stamp a missing folder is the same as a missing file: the expected state is
    // gone. Without one the save has to create the file, and that fails with the system's error.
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
    // A rename needs write permission on the folder, not on the file it replaces, so the save must
    // check the file's own mode. No exception is made for root, whom the kernel would let write:
    // the missing write bits are enough.
    ASSERT_EQ(::chmod(p.c_str(), 0444), 0);

    auto matching = write_text_file_atomic(p, "changed", stamp_of(p));
    ASSERT_FALSE(matching);
    EXPECT_EQ(matching.error().display(), "io error: permission denied");
    // A stale stamp on the same read-only file answers a mismatch, not the permission error. This
    // fixes the order of the two checks.
    FileStamp other = stamp_of(p);
    other.size = 99;
    auto stale = write_text_file_atomic(p, "changed", other);
    ASSERT_TRUE(stale);
    EXPECT_FALSE(*stale);
    // Leaving out the expected stamp skips the comparison, but not the permission check.
    auto forced = write_text_file_atomic(p, "changed", std::nullopt);
    ASSERT_FALSE(forced);
    EXPECT_EQ(read_file(p), "keep");
    EXPECT_THAT(names_in(dir.path()), UnorderedElementsAreArray({"ro.txt"}));
}

TEST(WriteTextFile, NoWriteAccessForThisUserIsReadOnly) {
    TempDir dir;
    const std::string p = dir / "theirs.txt";
    write_file(p, "keep");
    // The file has a write bit, but for its owner. The refusal must therefore come from what the
    // saving user may do, not from the mode bits alone as in the test before.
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
    // The mode 0750 differs from what a new file would get. A rename puts a new file in the
    // target's place, so the save has to carry the old mode over or the script would lose its
    // execute bits.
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
    // Renaming over the link itself would replace it with a regular file and leave the target old.
    // The save has to work on the resolved path, with its temporary file in "real", which is why
    // that folder is listed below.
    auto via_link = write_text_file_atomic(dir / "link.txt", "through the link", stamp_of(dir / "link.txt"));
    ASSERT_TRUE(via_link && *via_link);
    EXPECT_EQ(read_file(dir / "real/target.txt"), "through the link");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt"));
    EXPECT_THAT(names_in(dir / "real"), UnorderedElementsAreArray({"target.txt"}));
}

TEST(WriteTextFile, NewFileGetsTheUsualModeUnderTheUmask) {
    TempDir dir;
    for (mode_t mask : {mode_t{022}, mode_t{077}}) {
        // The umask belongs to the whole process, so it is restored before the assertions, which
        // can leave the test early.
        mode_t saved = ::umask(mask);
        const std::string p = dir / ("new" + std::to_string(mask));
        auto r = write_text_file_atomic(p, "x", std::nullopt);
        ::umask(saved);
        ASSERT_TRUE(r && *r);
        // For the mask 022 this is 0644, for 077 it is 0600. A temporary file created with a
        // private mode and renamed as it is would fail the first case.
        EXPECT_EQ(mode_of(p), 0666u & ~mask);
    }
}

TEST(WriteTextFile, PlantedTemporaryNameCannotRedirectTheSave) {
    TempDir dir;
    const std::string p = dir / "notes.txt";
    write_file(p, "old");
    write_file(dir / "victim", "untouched");
    // This is the name a save in this process would choose for its own temporary file, so the save
    // must meet the link.
    const std::string planted = dir / (".notes.txt.quillmere-" + std::to_string(::getpid()) + ".tmp");
    // An ordinary open for writing would follow the link and overwrite the victim. Exclusive
    // creation fails on an existing name, also when it is a link, and sends the save to the
    // fallback.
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
    EXPECT_EQ(r.error().display(), "is a directory");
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
    // Declared outside the block on purpose. The destructor of a future from std::async waits for
    // its task; inside the block it would run before the lock's release and wait for a save that
    // is itself waiting for the lock.
    std::future<bool> save;
    {
        // Another save of the same file, by a different spelling of its path.
        SaveLocks::Hold busy = save_locks().hold(save_lock_key(dir / "./a.txt"));
        save = std::async(std::launch::async, [&] { return write_text_file_atomic(p, "new", std::nullopt).ok(); });
        // The timeout shows that the save is still waiting while the lock is held, and the old
        // content shows that it has not written yet.
        EXPECT_EQ(save.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        EXPECT_EQ(read_file(p), "old");
    }
    EXPECT_TRUE(save.get());
    EXPECT_EQ(read_file(p), "new");

    // A missing file has no canonical path, so the key is the canonical folder plus the name. Two
    // spellings of a file about to be created still share one lock.
    EXPECT_EQ(save_lock_key(dir / "./missing.txt"), std::filesystem::canonical(dir.path()).string() + "/missing.txt");
}

// A save never turns a special file into a regular one, also through a link.
TEST(WriteTextFile, AnythingButARegularFileIsRefusedAndKept) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("fifo", (dir / "to-fifo").c_str()), 0);
    platform::OwnedFd sock(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = dir / "sock";
    // Strictly less leaves room for the ending NUL, which is already there because the address was
    // zeroed.
    ASSERT_LT(sock_path.size(), sizeof(addr.sun_path));
    std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size());
    // Binding is what creates the socket's name in the folder; the descriptor stays open until the
    // test ends.
    ASSERT_EQ(::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    struct Case {
        std::string name, error;
        mode_t kind;
    };
    std::vector<Case> cases = {
        {"fifo", "is a named pipe, not a regular file", S_IFIFO},
        {"to-fifo", "is a named pipe, not a regular file", S_IFIFO},
        {"sock", "is a socket, not a regular file", S_IFSOCK},
    };
    // A null device of our own, where this user may make one: a test that failed
    // would otherwise replace the system's.
    if (::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        cases.push_back({"null", "is a character device, not a regular file", S_IFCHR});
    for (const Case& c : cases) {
        // Runs without a stamp and with a matching one: neither a forced save nor an agreeing
        // stamp gets past the check of the kind.
        for (const std::optional<FileStamp>& expected : {std::optional<FileStamp>(), std::optional(stamp_of(dir / c.name))}) {
            auto r = write_text_file_atomic(dir / c.name, "text", expected);
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error().display(), c.error) << c.name;
            struct stat st {};
            // This follows links too, so for "to-fifo" it looks at the kind of the FIFO; that the
            // link itself survived is checked after the loop.
            ASSERT_EQ(::stat((dir / c.name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & S_IFMT, c.kind) << c.name;
        }
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "to-fifo"));
    for (const std::string& name : names_in(dir.path())) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// A link that points nowhere yet asks for its target: the save creates that file
// and keeps the links, through a chain of relative and absolute ones.
TEST(WriteTextFile, DanglingLinkCreatesItsTargetAndStays) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
    // A relative link counts from the folder that holds it, so "first" leads to "real/new.txt"
    // inside the temporary folder, whatever the working directory. The save starts at "second",
    // goes through both links and creates the file at the end.
    ASSERT_EQ(::symlink("real/new.txt", (dir / "first").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "first").c_str(), (dir / "second").c_str()), 0);
    auto r = write_text_file_atomic(dir / "second", "created", std::nullopt);
    ASSERT_TRUE(r && *r) << (r ? "null" : r.error().display());
    EXPECT_EQ(read_file(dir / "real/new.txt"), "created");
    EXPECT_EQ(**r, stamp_of(dir / "real/new.txt"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "first"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "second"));
    EXPECT_THAT(names_in(dir / "real"), UnorderedElementsAreArray({"new.txt"}));

    // A loop is not a file to replace.
    ASSERT_EQ(::symlink("loop-b", (dir / "loop-a").c_str()), 0);
    // The two links name each other, so following them has no end. The save must report this
    // instead of treating the name as a missing target.
    ASSERT_EQ(::symlink("loop-a", (dir / "loop-b").c_str()), 0);
    auto loop = write_text_file_atomic(dir / "loop-a", "x", std::nullopt);
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.error().display(), "io error: Too many levels of symbolic links (os error 40)");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "loop-a"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "loop-b"));
}

// "trail " is its own file: saved as named, and recreated as named when it went.
TEST(WriteTextFile, NamesWithBlanksAtTheEndsAreSavedExactly) {
    TempDir dir;
    write_file(dir / "trail ", "old");
    write_file(dir / "trail", "other file");
    ASSERT_TRUE(write_text_file_atomic(dir / "trail ", "new", stamp_of(dir / "trail ")));
    EXPECT_EQ(read_file(dir / "trail "), "new");
    // With "trail " gone, trimming the path would find "trail". The next steps show that neither
    // the stamp nor the save falls back to that file.
    ASSERT_EQ(::unlink((dir / "trail ").c_str()), 0);
    auto gone = file_stamp(dir / "trail ");
    ASSERT_TRUE(gone);
    EXPECT_FALSE(*gone) << "the stamp of a removed name is not its look-alike's";
    auto again = write_text_file_atomic(dir / "trail ", "again", std::nullopt);
    ASSERT_TRUE(again && *again);
    EXPECT_EQ(read_file(dir / "trail "), "again");
    EXPECT_EQ(read_file(dir / "trail"), "other file");
}

// The child must be waited for: until then it remains as a zombie and its id still counts as in
// use. Afterwards the id is free, though the system may give it out again later.
pid_t pid_of_an_ended_process() {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

// Temporary files of saves killed midway go at the next save in their folder;
// those of running processes stay.
TEST(WriteTextFile, TemporaryFilesOfEndedProcessesAreRemoved) {
    TempDir dir;
    write_file(dir / "notes.txt", "old");
    // The name belongs to another target than the one saved below, so the removal covers the
    // folder and not just the saved file's own leftovers.
    const std::string dead = ".other.txt.quillmere-" + std::to_string(pid_of_an_ended_process()) + ".tmp";
    const std::string alive = ".other.txt.quillmere-" + std::to_string(::getppid()) + ".tmp";
    // The process's own id counts as running: a save in another thread could still be using that
    // file. The look-alike has no number in the id's place and is kept as well.
    const std::string own = ".other.txt.quillmere-" + std::to_string(::getpid()) + ".tmp";
    const std::string lookalike = ".other.txt.quillmere-x.tmp";
    for (const std::string& name : {dead, alive, own, lookalike}) write_file(dir / name, std::string(4096, 'x'));
    ASSERT_TRUE(write_text_file_atomic(dir / "notes.txt", "new", std::nullopt));
    EXPECT_THAT(names_in(dir.path()), UnorderedElementsAreArray({std::string("notes.txt"), alive, own, lookalike}));
}

// Runs `body` in a child process of its own, with a mount namespace of its own and a
// tmpfs of `options` mounted on `at`; the answer is the body's failure text, empty
// when it passed, or none when this process may not mount (not root).
std::optional<std::string> on_small_tmpfs(const std::string& at, const char* options,
                                          const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The child reports through the pipe as text, since a test failure recorded in its copy of
        // the process would not reach the parent. A single byte 01 is reserved to say that
        // mounting was not possible.
        std::string out;
        // The new namespace starts with the parent's propagation settings. Making the mounts
        // private, down from the root, keeps the tmpfs from showing up outside the child, and it
        // must happen before the mount. The namespace ends with the child, so nothing needs
        // unmounting.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", at.c_str(), "tmpfs", 0, options) != 0)
            out = "\x01";
        else
            out = body();
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent had to close its own write end first, or the loop below would not see the end of
    // the data. Reading also comes before waiting: a child blocked on a full pipe would not exit.
    std::string out;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (out == "\x01") return std::nullopt;
    return out;
}

// Different small seeds give a different letter at the same index: index 0 is "b" for seed 1, "c"
// for seed 2 and "d" for seed 3. Leftover or mixed bytes of two texts are therefore noticed.
std::string patterned(std::size_t size, char seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + static_cast<std::size_t>(seed)) % 26);
    return s;
}

// With no inode left for the temporary file the save writes in place. On a full
// disk that write fails before the old text is touched: the file reads as before,
// with its old stamp. A save that fits, growing or shrinking, is written whole.
TEST(WriteTextFile, InPlaceSaveOnAFullDiskLeavesTheFileWhole) {
    TempDir dir;
    // The tmpfs holds 1,048,576 bytes, or 256 pages of 4096. The original takes 74 of them.
    auto failure = on_small_tmpfs(dir.path(), "size=1m,nr_inodes=64", [&]() -> std::string {
        const std::string p = dir / "notes.txt";
        const std::string original = patterned(300'000, 1);
        write_file(p, original);
        // No inode left: nothing new can be created in the folder.
        for (int i = 0;; ++i) {
            platform::OwnedFd f(::open((dir / ("inode" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
            if (!f.valid()) break;
        }
        // No space left but 20 pages.
        {
            platform::OwnedFd filler(::open((dir / "inode0").c_str(), O_WRONLY));
            const std::string block(4096, 'f');
            // Fills the disk until a write fails. It uses a file from the loop above, because a
            // new one could not be created any more.
            while (::write(filler.get(), block.data(), block.size()) > 0) {
            }
            struct stat st {};
            ::fstat(filler.get(), &st);
            // Cutting the end off the filler frees 20 pages, so "notes.txt" can grow to 74 + 20 =
            // 94 pages.
            if (::ftruncate(filler.get(), st.st_size - 20 * 4096) != 0) return "cannot free space";
        }
        const FileStamp before = stamp_of(p);
        const auto names_before = names_in(dir.path());

        // 500,000 bytes need 123 pages, more than the 94 available; 8 MiB exceed the whole file
        // system. The second round passes the same stamp again, so it also depends on the first
        // failure having left the stamp alone.
        for (std::size_t too_big : {500'000u, 8u * 1024 * 1024}) {
            auto r = write_text_file_atomic(p, patterned(too_big, 2), before);
            if (r) return "a save of " + std::to_string(too_big) + " bytes did not fail";
            if (r.error().display() != "io error: No space left on device (os error 28)")
                return "unexpected failure: " + r.error().display();
            if (read_file(p) != original) return "the original was damaged";
            if (!(stamp_of(p) == before)) return "the stamp changed";
            if (names_in(dir.path()) != names_before) return "the folder changed";
        }
        // 350,000 bytes need 86 pages and fit. The shorter texts then check that the old tail is
        // cut off, down to a file of no bytes.
        for (std::size_t fits : {350'000u, 100'000u, 0u}) {
            const std::string text = patterned(fits, 3);
            auto r = write_text_file_atomic(p, text, std::nullopt);
            if (!r || !*r) return "a save of " + std::to_string(fits) + " bytes failed";
            if (read_file(p) != text) return "a save of " + std::to_string(fits) + " bytes was not written whole";
        }
        return "";
    });
    if (!failure) GTEST_SKIP() << "mounting a small tmpfs needs root (a mount namespace of its own)";
    EXPECT_EQ(*failure, "");
}

}  // namespace
}  // namespace qm::files
