/*
 * Creates private files and folders, or takes over existing ones once their type, owner,
 * permission bits and, for files, link count pass. A file write tries an exclusive create first
 * and falls back to opening the entry already there; content is written only after one of the two
 * has given a descriptor. Folders are created along with missing parents, then opened and checked
 * through the open descriptor, so the folder that was checked is the one the caller gets. Failed
 * system calls carry their errno.
 */
#include "platform/private_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qm::platform {
namespace {

// Code 0 is not ENOENT, so write_private_file_at returns a refusal at once instead of trying
// another round.
SysError refuse(const std::string& name, const char* why) { return SysError{"refusing to use " + name + ": " + why, 0}; }

// Why an existing entry is not ours to use, or nullptr when it is.
const char* foreign_reason(const struct stat& st, bool want_dir) {
    if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
    if (want_dir && !S_ISDIR(st.st_mode)) return "it is not a folder";
    if (!want_dir && !S_ISREG(st.st_mode)) return "it is not a regular file";
    if (st.st_uid != ::geteuid()) return "it belongs to another user";
    // 077 covers the group and other bits: 0640 leaves 040 and is refused, 0600 leaves 0 and
    // passes.
    if ((st.st_mode & 077) != 0) return "other users have access to it";
    // With a second hard link, writing here would also change a file known under another name.
    // Folders are exempt, as subfolders commonly raise their count.
    if (!want_dir && st.st_nlink != 1) return "it has more than one link";
    return nullptr;
}

SysResult<OwnedFd> open_existing_file(int dirfd, const std::string& name) {
    struct stat before{};
    if (::fstatat(dirfd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) return SysError{"inspect " + name, errno};
    if (const char* why = foreign_reason(before, false)) return refuse(name, why);
    // O_NONBLOCK and O_NOCTTY keep an entry swapped in meanwhile from
    // blocking or acquiring anything when opened; fstat then checks that it
    // is still the file inspected above.
    OwnedFd fd(::openat(dirfd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        if (errno == ELOOP) return refuse(name, "it is a symbolic link");
        return SysError{"open " + name, errno};
    }
    struct stat now{};
    if (::fstat(fd.get(), &now) != 0) return SysError{"inspect " + name, errno};
    // Device and inode together identify a file; the name alone could point to a new one by now.
    if (now.st_dev != before.st_dev || now.st_ino != before.st_ino) return refuse(name, "it was replaced while being opened");
    // The same file may have changed owner, mode or link count since the first look.
    if (const char* why = foreign_reason(now, false)) return refuse(name, why);
    // Emptying waits until every check has passed; O_TRUNC in the open would have cleared the file
    // before them.
    if (::ftruncate(fd.get(), 0) != 0) return SysError{"truncate " + name, errno};
    return fd;
}

SysResult<> write_all(int fd, const std::string& name, std::string_view content) {
    while (!content.empty()) {
        ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return SysError{"write " + name, errno};
        }
        // A write may take only part: if 4 of 10 bytes go out, the next pass offers the remaining
        // 6.
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return Done{};
}

// Creates the folders above `path`, not `path` itself. It tries the direct parent first and
// recurses only on ENOENT: for /a/b/c with /a missing, /a/b fails, the recursion makes /a, and the
// second mkdir makes /a/b.
SysResult<> make_parents(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return Done{};
    std::string parent = path.substr(0, slash);
    if (::mkdir(parent.c_str(), 0700) == 0 || errno == EEXIST) return Done{};
    if (errno != ENOENT) return SysError{"create folder " + parent, errno};
    if (auto r = make_parents(parent); !r) return r;
    if (::mkdir(parent.c_str(), 0700) == 0 || errno == EEXIST) return Done{};
    return SysError{"create folder " + parent, errno};
}

}  // namespace

SysResult<> write_private_file_at(int dirfd, const std::string& name, std::string_view content) {
    OwnedFd fd;
    // Two rounds: the existing entry may vanish between the two opens.
    for (int round = 0; round < 2 && !fd; ++round) {
        fd.reset(::openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd) break;
        if (errno != EEXIST) return SysError{"create " + name, errno};
        auto existing = open_existing_file(dirfd, name);
        if (existing) {
            fd = std::move(*existing);
        } else if (existing.error().code != ENOENT) {
            return existing.error();
        }
    }
    // Both rounds found an entry that was gone again when inspected or opened. errno then holds
    // the later ENOENT, so EEXIST is given explicitly.
    if (!fd) return SysError{"create " + name, EEXIST};
    if (auto w = write_all(fd.get(), name, content); !w) return w;
    // Closed by hand because close can still report a failed write.
    if (::close(fd.release()) != 0) return SysError{"write " + name, errno};
    return Done{};
}

SysResult<OwnedFd> make_private_dir(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        if (errno != ENOENT) return SysError{"create folder " + path, errno};
        if (auto r = make_parents(path); !r) return r.error();
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return SysError{"create folder " + path, errno};
    }
    OwnedFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ELOOP) return refuse(path, "it is a symbolic link");
        // On Linux, O_DIRECTORY with O_NOFOLLOW reports a symbolic link as ENOTDIR too, so lstat
        // is needed to name the right reason.
        if (errno == ENOTDIR) {
            struct stat st{};
            if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return refuse(path, "it is a symbolic link");
            return refuse(path, "it is not a folder");
        }
        return SysError{"open folder " + path, errno};
    }
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return SysError{"inspect folder " + path, errno};
    if (const char* why = foreign_reason(st, true)) return refuse(path, why);
    return fd;
}

}  // namespace qm::platform
