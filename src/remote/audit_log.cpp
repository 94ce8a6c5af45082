#include "remote/audit_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "common/poison_mutex.hpp"
#include "remote/remote_dir.hpp"
#include "remote/remote_state.hpp"

namespace qm::remote {
namespace {

// Drops C0 controls, DEL and the C1 controls (U+0080..U+009F, two bytes in UTF-8).
void append_clean(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) continue;
        if (c == 0xc2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9f) {
                ++i;
                continue;
            }
        }
        out.push_back(static_cast<char>(c));
    }
}

}  // namespace

std::string format_audit_time(std::chrono::system_clock::time_point t) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
    const std::time_t tt = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!::gmtime_r(&tt, &tm)) return "0000-00-00T00:00:00Z";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string audit_line(std::chrono::system_clock::time_point t, std::string_view event, std::string_view detail) {
    std::string line = format_audit_time(t);
    line.reserve(line.size() + event.size() + detail.size() + 3);
    line.push_back('\t');
    append_clean(line, event);
    line.push_back('\t');
    append_clean(line, detail);
    line.push_back('\n');
    return line;
}

namespace {

platform::OwnedFd open_audit_log(int dir) {
    return platform::OwnedFd(
        ::openat(dir, kAuditLogName, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
}

// Once the log has reached its bound, it becomes the one old generation
// (replacing the one before) and a fresh log is begun. Serialised within the
// process, so two threads that find the log full at once rotate it once: the
// second finds the name taken by a fresh, small file.
void rotate_if_full(int dir, platform::OwnedFd& file, std::uint64_t max_bytes, std::size_t adding) {
    struct stat st{};
    if (::fstat(file.get(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) + adding <= max_bytes) return;
    static std::mutex rotating;
    std::lock_guard<std::mutex> lock(rotating);
    struct stat named{};
    if (::fstatat(dir, kAuditLogName, &named, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (named.st_ino != st.st_ino || named.st_dev != st.st_dev) {
        // Rotated meanwhile by another thread: write to the fresh log.
        if (platform::OwnedFd fresh = open_audit_log(dir)) file = std::move(fresh);
        return;
    }
    if (::renameat(dir, kAuditLogName, dir, kOldAuditLogName) != 0) return;
    // A log made by an older version may have wider modes; the old generation
    // holds the same lines and is kept as private as the new one.
    ::fchmod(file.get(), 0600);
    if (platform::OwnedFd fresh = open_audit_log(dir)) file = std::move(fresh);
}

}  // namespace

void append_audit_line(const RemoteState& state, std::string_view event, std::string_view detail) {
    if (lock_checks::solitary_held > 0)
        lock_checks::on_violation("an audit line was appended while a remote-control lock is held");
    auto dir = open_remote_dir(state.remote_dir);
    if (!dir) return;
    platform::OwnedFd file = open_audit_log(dir->get());
    if (!file) return;
    const std::string line = audit_line(state.tuning.system_now(), event, detail);
    rotate_if_full(dir->get(), file, state.tuning.audit_max_bytes, line.size());
    ssize_t n;
    do n = ::write(file.get(), line.data(), line.size());
    while (n < 0 && errno == EINTR);
    // A short or failed write is ignored like every other failure here: writing
    // the rest separately could split the line around another thread's.
}

}  // namespace qm::remote
