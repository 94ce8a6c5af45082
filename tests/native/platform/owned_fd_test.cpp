/*
 * Checks who closes a descriptor by asking the kernel about its number after each ownership
 * change. The cases take an owner through scope exit, move assignment, release and explicit close,
 * and compare what the owner says of itself with what is_open finds.
 */
#include "platform/owned_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

namespace qm::platform {
namespace {

// F_GETFD changes nothing and fails for a number that is not open. A number reused by a later open
// would count as open, so ask before opening anything else.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(OwnedFd, ClosesWhenDroppedAndWhenReplaced) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    {
        OwnedFd a(pipe_fds[0]);
        OwnedFd b(pipe_fds[1]);
        ASSERT_TRUE(a.valid());
        a = std::move(b);  // the read end is closed, the write end moves over
        EXPECT_FALSE(is_open(pipe_fds[0]));
        EXPECT_FALSE(b);
        EXPECT_EQ(a.get(), pipe_fds[1]);
    }
    EXPECT_FALSE(is_open(pipe_fds[1]));
}

TEST(OwnedFd, ReleaseGivesUpOwnership) {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        OwnedFd owner(fd);
        EXPECT_EQ(owner.release(), fd);
        EXPECT_FALSE(owner.valid());
    }
    EXPECT_TRUE(is_open(fd));
    ::close(fd);
}

TEST(OwnedFd, CloseReportsTheErrnoOfTheClose) {
    OwnedFd empty;
    EXPECT_EQ(empty.close(), 0);

    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    OwnedFd ok(fd);
    EXPECT_EQ(ok.close(), 0);
    EXPECT_FALSE(ok.valid());
    EXPECT_FALSE(is_open(fd));

    // A descriptor closed behind the owner's back: the owner's close fails.
    fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    OwnedFd stale(fd);
    ASSERT_EQ(::close(fd), 0);
    // The failed close still empties the owner, so the stale number is not kept for another try.
    EXPECT_EQ(stale.close(), EBADF);
    EXPECT_FALSE(stale.valid());
}

}  // namespace
}  // namespace qm::platform
