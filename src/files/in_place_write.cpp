#include "files/in_place_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "files/file_kind.hpp"
#include "platform/owned_fd.hpp"

namespace qm::files {
namespace {

VoidResult pwrite_all(int fd, std::string_view data, off_t offset) {
    while (!data.empty()) {
        ssize_t n = ::pwrite(fd, data.data(), data.size(), offset);
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            offset += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return AppError::io_errno(errno);
        return AppError::io_message("failed to write whole buffer");
    }
    return Unit{};
}

// Takes the file back to what it was before the save touched it: its length (which
// also frees blocks reserved past it) and its times, so that its stamp is unchanged
// and the editor sees no change on disk. A file the save created goes again.
class Undo {
public:
    Undo(int fd, const std::string& target, const struct stat& before, bool created)
        : fd_(fd), target_(target), before_(before), created_(created) {}

    AppError operator()(AppError failure) const {
        if (created_) {
            ::unlink(target_.c_str());
            return failure;
        }
        (void)!::ftruncate(fd_, before_.st_size);
        const struct timespec times[2] = {before_.st_atim, before_.st_mtim};
        ::futimens(fd_, times);
        return failure;
    }

private:
    int fd_;
    const std::string& target_;
    struct stat before_;
    bool created_;
};

}  // namespace

VoidResult write_in_place(const std::string& target, std::string_view content) {
    // Non-blocking: a FIFO put in its place must fail, not hold the worker.
    constexpr int flags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    bool created = false;
    platform::OwnedFd fd(::open(target.c_str(), flags));
    if (!fd.valid() && errno == ENOENT) {
        fd.reset(::open(target.c_str(), flags | O_CREAT | O_EXCL, 0666));
        created = fd.valid();
    }
    if (!fd.valid()) return AppError::io_errno(errno);
    struct stat before {};
    if (::fstat(fd.get(), &before) != 0) return AppError::io_errno(errno);
    if (auto refusal = refuse_unless_regular(before)) return *refusal;
    const Undo undo(fd.get(), target, before, created);

    const off_t old_size = before.st_size;
    const off_t new_size = static_cast<off_t>(content.size());
    // Every block the new text will occupy, holes of the old file included, without
    // changing the length yet. A file system that cannot reserve ahead still gets
    // the tail written first below, which is undone just as well.
    if (new_size > 0 && ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, new_size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS)
        return undo(AppError::io_errno(errno));
    if (new_size > old_size) {
        auto tail = pwrite_all(fd.get(), content.substr(static_cast<std::size_t>(old_size)), old_size);
        if (!tail) return undo(tail.error());
    }
    // From here on the old text is being replaced: nothing can put it back.
    const auto head = static_cast<std::size_t>(std::min(old_size, new_size));
    if (auto r = pwrite_all(fd.get(), content.substr(0, head), 0); !r) return r;
    if (new_size < old_size && ::ftruncate(fd.get(), new_size) != 0) return AppError::io_errno(errno);
    if (int err = fd.close()) return AppError::io_errno(err);
    return Unit{};
}

}  // namespace qm::files
