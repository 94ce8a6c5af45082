#include "files/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "common/unicode_text.hpp"
#include "files/canonical_path.hpp"
#include "files/byte_path_json.hpp"
#include "files/file_kind.hpp"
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

// Reads a regular file to its end; `expected` is its size by the metadata.
Result<std::string> read_all(int fd, std::size_t expected) {
    std::string data;
    std::size_t used = 0;
    for (;;) {
        if (data.size() < used + read_chunk) data.resize(std::max(used + read_chunk, expected + 1));
        ssize_t n = ::read(fd, data.data() + used, data.size() - used);
        if (n > 0) {
            used += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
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

    // What the path names is looked at before it is opened: opening a device can
    // itself have effects. Non-blocking and without a controlling terminal, should
    // it turn into something else before the open; what was opened is checked again.
    struct stat st {};
    if (::stat(file.path.c_str(), &st) != 0) return AppError::io_errno(errno);
    if (auto refusal = refuse_unless_regular(st)) return *refusal;
    platform::OwnedFd fd(::open(file.path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return AppError::io_errno(errno);
    if (::fstat(fd.get(), &st) != 0) return AppError::io_errno(errno);
    if (auto refusal = refuse_unless_regular(st)) return *refusal;
    file.stamp = stamp_from_stat(st);
    if (static_cast<std::uint64_t>(st.st_size) > max_text_file_size) return too_large(static_cast<std::uint64_t>(st.st_size));
    // Tabs are told apart by the file they show, whatever the spelling of its path.
    file.canonical = canonical_path(file.path).value_or(file.path);

    Result<std::string> bytes = read_all(fd.get(), static_cast<std::size_t>(st.st_size));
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
    w.key("canonical");
    write_byte_path(w, file.canonical);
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
