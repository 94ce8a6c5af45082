#include "files/text_save.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/file_kind.hpp"
#include "files/in_place_write.hpp"
#include "files/path_components.hpp"
#include "files/path_conversion.hpp"
#include "files/save_locks.hpp"
#include "files/save_target.hpp"
#include "files/stale_save_temps.hpp"
#include "platform/owned_fd.hpp"
#include "platform/umask.hpp"

namespace qm::files {
namespace {

// Read-only means no write permission bit at all, or no write access for this
// process; the first holds even for root, who would pass any access check.
bool read_only(const std::string& target, const struct stat& st) {
    if ((st.st_mode & 0222) == 0) return true;
    if (::access(target.c_str(), W_OK) == 0) return false;
    return errno == EACCES || errno == EPERM || errno == EROFS;
}

VoidResult write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return AppError::io_errno(errno);
        return AppError::io_message("failed to write whole buffer");
    }
    return Unit{};
}

// The replacement keeps what the target was: its mode and, where this process may
// give them, its owner and group. A new file gets what a plain create would give it.
VoidResult give_attributes(int fd, const std::optional<struct stat>& existing) {
    if (!existing) {
        if (::fchmod(fd, 0666 & ~platform::current_umask()) != 0) return AppError::io_errno(errno);
        return Unit{};
    }
    // Only root may give a file away; anyone else keeps the new file as their own.
    (void)!::fchown(fd, existing->st_uid, existing->st_gid);
    // After the chown, which clears set-id bits.
    if (::fchmod(fd, existing->st_mode & 07777) != 0) return AppError::io_errno(errno);
    return Unit{};
}

// Writes the temporary file whole and durable; the caller removes it on failure.
VoidResult fill_temp(platform::OwnedFd& fd, std::string_view content, const std::optional<struct stat>& existing) {
    if (auto r = write_all(fd.get(), content); !r) return r;
    if (auto r = give_attributes(fd.get(), existing); !r) return r;
    if (::fsync(fd.get()) != 0) return AppError::io_errno(errno);
    if (int err = fd.close()) return AppError::io_errno(err);
    return Unit{};
}

Result<std::optional<FileStamp>> answer_with_stamp(const std::string& target, const VoidResult& outcome) {
    if (!outcome) return outcome.error();
    return file_stamp_of(target);
}

}  // namespace

std::string save_temp_path(std::string_view target, pid_t pid) {
    LastComponent last = last_component(target);
    const bool named = last.kind == LastComponent::Kind::Normal;
    std::string temp_name = "." + std::string(named ? last.name : std::string_view()) + ".quillmere-" +
                            std::to_string(pid) + ".tmp";
    return join_path(named ? last.rest : target, temp_name);
}

Result<std::optional<FileStamp>> write_text_file_atomic(std::string_view path, std::string_view content,
                                                        const std::optional<FileStamp>& expected) {
    const std::string converted = command_path(path);
    if (auto nul = check_no_nul(converted); !nul) return nul.error();
    const std::string target = save_target(converted);
    // Still a link: a loop, or one that cannot be read. Renaming over it would put a
    // file where the link was.
    if (struct stat link {}; ::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        return AppError::io_errno(ELOOP);
    SaveLocks::Hold one_save_at_a_time = save_locks().hold(save_lock_key(target));

    if (expected) {
        auto current = file_stamp_of(target);
        if (!current) return current.error();
        if (!*current || **current != *expected) return std::optional<FileStamp>();
    }

    std::optional<struct stat> existing;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (auto refusal = refuse_unless_regular(st)) return *refusal;
        if (read_only(target, st)) return AppError::io_permission_denied();
        existing = st;
    }

    LastComponent last = last_component(target);
    remove_stale_save_temps(std::string(last.kind == LastComponent::Kind::Normal ? last.rest : std::string_view()));

    // Created new and private, never opened through a link: the name is predictable,
    // and in a shared folder someone else may have put something there first.
    const std::string temp = save_temp_path(target, ::getpid());
    platform::OwnedFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    if (!fd.valid()) return answer_with_stamp(target, write_in_place(target, content));

    VoidResult outcome = fill_temp(fd, content, existing);
    if (outcome && ::rename(temp.c_str(), target.c_str()) == 0) return answer_with_stamp(target, outcome);
    // Only while the name is still ours: after the rename it may be someone else's.
    // Removed before writing in place, so that its blocks are free for that write.
    ::unlink(temp.c_str());
    if (outcome) outcome = write_in_place(target, content);
    return answer_with_stamp(target, outcome);
}

}  // namespace qm::files
