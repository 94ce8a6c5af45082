#include "files/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "common/unicode_text.hpp"
#include "files/path_conversion.hpp"
#include "platform/owned_fd.hpp"

namespace qm::files {
namespace {

constexpr std::uint64_t bytes_per_mib = 1024 * 1024;
constexpr std::size_t read_chunk = 64 * 1024;

AppError too_large(std::uint64_t size) {
    return AppError::message("too large (" + std::to_string(size / bytes_per_mib) + " MB, the limit is " +
                             std::to_string(max_text_file_size / bytes_per_mib) + " MB)");
}

// Reads from `fd` until end of file, or until `limit` bytes are in; with
// `stop_when_empty`, a read that would block also ends it (a pipe with a silent
// writer, a terminal), so a worker never waits on a device.
Result<std::string> read_from(int fd, std::size_t expected, std::optional<std::size_t> limit, bool stop_when_empty) {
    std::string data;
    data.reserve(limit ? std::min(*limit, expected + read_chunk) : expected + read_chunk);
    std::size_t used = 0;
    for (;;) {
        std::size_t want = read_chunk;
        if (limit) {
            if (used >= *limit) break;
            want = std::min(want, *limit - used);
        }
        if (data.size() < used + want) data.resize(used + want);
        ssize_t n = ::read(fd, data.data() + used, want);
        if (n > 0) {
            used += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (stop_when_empty && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return AppError::io_errno(errno);
    }
    data.resize(used);
    return data;
}

}  // namespace

Result<TextFile> read_text_file_checked(std::string_view path) {
    TextFile file;
    file.path = command_path(path);
    if (auto nul = check_no_nul(file.path); !nul) return nul.error();

    // Non-blocking and no controlling terminal: opening a FIFO or a terminal must not
    // stall the worker or change the process's session. The checks below use the
    // metadata of what was actually opened.
    platform::OwnedFd fd(::open(file.path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return AppError::io_errno(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return AppError::io_errno(errno);
    if (S_ISDIR(st.st_mode)) return AppError::message("is a directory");
    file.stamp = stamp_from_stat(st);

    Result<std::string> bytes = std::string();
    if (S_ISREG(st.st_mode)) {
        if (static_cast<std::uint64_t>(st.st_size) > max_text_file_size) return too_large(static_cast<std::uint64_t>(st.st_size));
        bytes = read_from(fd.get(), static_cast<std::size_t>(st.st_size), std::nullopt, false);
    } else {
        // A device or a pipe has no size to check beforehand: read one byte past the
        // limit, and no further, to know whether it is over.
        bytes = read_from(fd.get(), 0, max_text_file_size + 1, true);
        if (bytes && bytes->size() > max_text_file_size) return too_large(bytes->size());
    }
    if (!bytes) return bytes.error();
    file.content = std::move(*bytes);

    const std::size_t window = std::min(file.content.size(), binary_detection_window);
    if (std::memchr(file.content.data(), '\0', window)) return AppError::message("binary file");
    if (!is_valid_utf8(file.content)) return AppError::message("not UTF-8 text");
    return file;
}

namespace {

void write_record(JsonWriter& w, const TextFile& file, bool content_beside) {
    w.begin_object();
    w.key("path").value(file.path);
    w.key("content");
    if (content_beside) {
        w.raw(text_placeholder(0));
    } else {
        w.value(file.content);
    }
    w.key("stamp");
    write_json(w, file.stamp);
    w.end_object();
}

}  // namespace

void write_json(JsonWriter& w, const TextFile& file) { write_record(w, file, false); }

std::string to_json(const TextFile& file) {
    JsonWriter w;
    write_json(w, file);
    return w.take();
}

SplitJson to_split_json(TextFile file) {
    JsonWriter w;
    write_record(w, file, true);
    SplitJson out{w.take(), {}};
    out.texts.push_back(std::move(file.content));
    return out;
}

}  // namespace qm::files
