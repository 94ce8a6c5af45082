/*
 * Scans one folder for names that carry a process id and unlinks those whose process no longer
 * exists. The name is parsed first, then the process is probed, and only then is the entry itself
 * examined. Anything doubtful, from an unparsable name to a failed fstatat, is skipped and the
 * scan goes on.
 */
#include "files/stale_save_temps.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <optional>
#include <string_view>

namespace qm::files {
namespace {

constexpr std::string_view temp_marker = ".quillmere-";
constexpr std::string_view temp_suffix = ".tmp";

// The process id in a save's temporary name, or none for any other name.
std::optional<pid_t> temp_owner(std::string_view name) {
    if (name.size() < 2 || name[0] != '.' || !name.ends_with(temp_suffix)) return std::nullopt;
    name.remove_suffix(temp_suffix.size());
    // Searched from the end because the saved file's own name may contain the marker;
    // ".a.txt.quillmere-42.tmp" gives 42.
    const std::size_t marker = name.rfind(temp_marker);
    if (marker == std::string_view::npos || marker == 0) return std::nullopt;
    std::string_view digits = name.substr(marker + temp_marker.size());
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    // Zero and negative ids must not reach kill, where they address process groups.
    if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
    return pid;
}

// EPERM means the process exists under another user, so only ESRCH counts as gone.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

void remove_stale_save_temps(const std::string& folder) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir) return;
    const int dir_fd = ::dirfd(dir.get());
    const pid_t self = ::getpid();
    while (const dirent* item = ::readdir(dir.get())) {
        std::optional<pid_t> owner = temp_owner(item->d_name);
        if (!owner || *owner == self || !process_gone(*owner)) continue;
        struct stat st {};
        if (::fstatat(dir_fd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        ::unlinkat(dir_fd, item->d_name, 0);
    }
}

}  // namespace qm::files
