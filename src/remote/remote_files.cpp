/*
 * Reads or tightens one file of an already opened folder. Both functions open the file first and
 * then examine the descriptor, so the checks hold for the file actually used even if its name is
 * replaced meanwhile.
 */
#include "remote/remote_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qm::remote {
namespace {

// O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, which the callers'
// S_ISREG test then turns away.
platform::OwnedFd open_in(const platform::OwnedFd& dir, const std::string& name) {
    return platform::OwnedFd(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
}

}  // namespace

std::optional<FileText> read_private_file(const platform::OwnedFd& dir, const std::string& name) {
    platform::OwnedFd f = open_in(dir, name);
    if (!f) return std::nullopt;
    struct stat st{};
    if (::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    FileText out;
    out.owned_by_us = st.st_uid == ::geteuid();
    out.mode = st.st_mode & 07777;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(f.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        out.bytes.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

void restrict_to_owner(const platform::OwnedFd& dir, const std::string& name) {
    platform::OwnedFd f = open_in(dir, name);
    if (!f) return;
    struct stat st{};
    if (::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return;
    // Any group or other bit triggers the change: 0640 & 0077 is 0040, so the file becomes 0600,
    // while 0400 stays as it is.
    if ((st.st_mode & 0077) != 0) (void)::fchmod(f.get(), 0600);
}

}  // namespace qm::remote
