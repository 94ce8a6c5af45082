#include "remote/remote_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/random.hpp"

namespace qm::remote {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now and reports the close's own failure (a late write error on some file systems).
    int close_checked() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

int open_dir(const std::string& dir) {
    return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// mkdir -p: every folder it creates gets mode 0700.
int make_dirs(const std::string& dir) {
    for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        std::string part = dir.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string temp_name(const std::string& name) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(platform::random_u64()));
    return "." + name + ".tmp-" + suffix;
}

}  // namespace

VoidResult ensure_remote_dir(const std::string& dir) {
    if (dir.empty() || dir.front() != '/')
        return AppError::remote("no private folder for the remote-control files could be found");
    if (int err = make_dirs(dir)) return AppError::io_errno(err);
    struct stat st{};
    if (::lstat(dir.c_str(), &st) != 0) return AppError::io_errno(errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return AppError::remote("the folder " + dir + " is not private (it must be a folder of this user that no one else can write to)");
    return Unit{};
}

std::optional<FileText> read_remote_file(const std::string& dir, const std::string& name) {
    Fd d(open_dir(dir));
    if (!d) return std::nullopt;
    Fd f(::openat(d.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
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

void restrict_remote_file(const std::string& dir, const std::string& name) {
    Fd d(open_dir(dir));
    if (!d) return;
    Fd f(::openat(d.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!f) return;
    struct stat st{};
    if (::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return;
    if ((st.st_mode & 0077) != 0) (void)::fchmod(f.get(), 0600);
}

VoidResult write_remote_file(const std::string& dir, const std::string& name, std::string_view bytes) {
    Fd d(open_dir(dir));
    if (!d) return AppError::io_errno(errno);
    std::string tmp = temp_name(name);
    Fd f(::openat(d.get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!f) return AppError::io_errno(errno);
    int err = 0;
    if (!write_all(f.get(), bytes) || ::fsync(f.get()) != 0) err = errno;
    if (int close_err = f.close_checked(); !err) err = close_err;
    if (!err && ::renameat(d.get(), tmp.c_str(), d.get(), name.c_str()) != 0) err = errno;
    if (err) {
        ::unlinkat(d.get(), tmp.c_str(), 0);
        return AppError::io_errno(err);
    }
    // The rename itself reaches the disk only with the folder's entry.
    (void)::fsync(d.get());
    return Unit{};
}

}  // namespace qm::remote
