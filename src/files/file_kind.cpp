/*
 * Sorts a file's mode bits into none for a regular file or a refusal that names its kind.
 */
#include "files/file_kind.hpp"

namespace qm::files {

std::optional<AppError> refuse_unless_regular(const struct stat& st) {
    const mode_t mode = st.st_mode;
    if (S_ISREG(mode)) return std::nullopt;
    if (S_ISDIR(mode)) return AppError::message("is a directory");
    if (S_ISFIFO(mode)) return AppError::message("is a named pipe, not a regular file");
    if (S_ISCHR(mode)) return AppError::message("is a character device, not a regular file");
    if (S_ISBLK(mode)) return AppError::message("is a block device, not a regular file");
    if (S_ISSOCK(mode)) return AppError::message("is a socket, not a regular file");
    // Any kind not matched above is refused too, including a link itself if st came from lstat.
    return AppError::message("is not a regular file");
}

}  // namespace qm::files
