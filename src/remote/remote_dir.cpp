#include "remote/remote_dir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>

#include "platform/known_folders.hpp"
#include "platform/random.hpp"
#include "remote/remote_files.hpp"

namespace qm::remote {
namespace {

std::optional<std::string> absolute(std::optional<std::string> path) {
    if (!path || path->empty() || path->front() != '/') return std::nullopt;
    while (path->size() > 1 && path->back() == '/') path->pop_back();
    return path;
}

std::string join(const std::string& base, std::string_view rel) {
    return base == "/" ? "/" + std::string(rel) : base + "/" + std::string(rel);
}

// mkdir -p with private modes; existing folders are left as they are.
VoidResult create_folders(const std::string& dir) {
    for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        std::string prefix = dir.substr(0, pos);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return AppError::io_errno(errno);
    }
    return Unit{};
}

constexpr std::string_view kTempMark = ".tmp-";
constexpr std::size_t kTempSuffixLength = 16;
// A temporary file is left by a writer that died only when nobody holds its
// lock; the age covers the moment between its creation and its lock.
constexpr std::chrono::seconds kTempFileGrace{2};

// Files that hold secrets or what phones did, and so are readable by us alone
// however they came to exist (an older version, a restored backup, a hand edit).
constexpr const char* kPrivateFiles[] = {"devices.json", "audit.log", "key.pem"};

// ".<name>.tmp-<16 hex digits>", as write_private_file names its files.
bool is_temp_name(std::string_view name) {
    if (name.size() < 2 + kTempMark.size() + kTempSuffixLength || name.front() != '.') return false;
    const std::string_view suffix = name.substr(name.size() - kTempSuffixLength);
    for (char c : suffix)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return name.substr(name.size() - kTempSuffixLength - kTempMark.size(), kTempMark.size()) == kTempMark;
}

// A write killed before its rename leaves its temporary file, a copy of the
// registry's token hashes or of the key, behind: removed once no live writer
// can own it.
void remove_stale_temp_files(const platform::OwnedFd& dir) {
    platform::OwnedFd listing_fd(::openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing_fd) return;
    DIR* listing = ::fdopendir(listing_fd.get());
    if (!listing) return;
    (void)listing_fd.release();
    const auto now = std::chrono::system_clock::now();
    while (const dirent* entry = ::readdir(listing)) {
        if (!is_temp_name(entry->d_name)) continue;
        platform::OwnedFd f(::openat(dir.get(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!f) continue;
        struct stat st {};
        if (::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        const auto modified = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
        if (now - modified < kTempFileGrace) continue;
        if (::flock(f.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its writer is still at work
        ::unlinkat(dir.get(), entry->d_name, 0);
    }
    ::closedir(listing);
}

}  // namespace

std::optional<std::string> derive_remote_dir(const EnvLookup& env, const std::optional<std::string>& passwd_home) {
    std::optional<std::string> config = absolute(env("XDG_CONFIG_HOME"));
    if (!config) {
        if (auto home = absolute(env("HOME"))) config = join(*home, ".config");
    }
    if (!config) {
        if (auto home = absolute(passwd_home)) config = join(*home, ".config");
    }
    if (!config) return std::nullopt;
    return join(*config, "quillmere/remote");
}

std::optional<std::string> remote_dir_from_environment() {
    auto env = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v || !*v) return std::nullopt;
        return std::string(v);
    };
    return derive_remote_dir(env, platform::passwd_home_dir());
}

Result<platform::OwnedFd> open_remote_dir(const std::optional<std::string>& dir) {
    if (!dir) return AppError::remote("no private folder for its files (neither HOME nor XDG_CONFIG_HOME names one)");
    if (auto made = create_folders(*dir); !made) return made.error();
    platform::OwnedFd fd(::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOTDIR || errno == ELOOP) return AppError::remote("the folder " + *dir + " is not a directory");
        return AppError::io_errno(errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return AppError::io_errno(errno);
    if (st.st_uid != ::geteuid()) return AppError::remote("the folder " + *dir + " belongs to another user");
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return AppError::remote("the folder " + *dir + " is writable by other users");
    remove_stale_temp_files(fd);
    for (const char* name : kPrivateFiles) restrict_to_owner(fd, name);
    return fd;
}

VoidResult write_private_file(const platform::OwnedFd& dir, std::string_view name, std::string_view bytes) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(platform::random_u64()));
    const std::string temp = "." + std::string(name) + ".tmp-" + suffix;
    const std::string target(name);

    platform::OwnedFd file(
        ::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return AppError::io_errno(errno);
    // Held until the process lets go of the file, so the clean-up of a folder
    // opened meanwhile knows that this one's writer is alive.
    (void)::flock(file.get(), LOCK_EX | LOCK_NB);
    auto fail = [&](int code) -> VoidResult {
        ::unlinkat(dir.get(), temp.c_str(), 0);
        return AppError::io_errno(code);
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(file.get()) != 0) return fail(errno);
    if (::close(file.release()) != 0) return fail(errno);
    if (::renameat(dir.get(), temp.c_str(), dir.get(), target.c_str()) != 0) return fail(errno);
    ::fsync(dir.get());  // the rename itself reaches the disk; a failure here loses nothing already written
    return Unit{};
}

}  // namespace qm::remote
