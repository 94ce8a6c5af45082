/*
 * Reduces stat metadata to a time and a size, and carries that stamp to and from JSON.
 */
#include "files/file_stamp.hpp"

#include <cerrno>

#include "common/json_read.hpp"
#include "common/json_record.hpp"
#include "files/path_conversion.hpp"

namespace qm::files {

FileStamp stamp_from_stat(const struct stat& st) {
    FileStamp stamp;
    // A time of 12 s and 345,678,901 ns gives 12,345 ms, the rest being cut off. Negative seconds
    // would wrap to a huge unsigned value, so they leave the 0.
    if (st.st_mtim.tv_sec >= 0)
        stamp.modified_ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000u +
                            static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000u;
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    return stamp;
}

Result<std::optional<FileStamp>> file_stamp_of(const std::string& path) {
    // c_str() would end at an embedded NUL, and stat would then look at a different, shorter path.
    if (auto nul = check_no_nul(path); !nul) return nul.error();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // A missing file is a success holding none, apart from real failures; as stat follows
        // links, a dangling link counts as missing too.
        if (errno == ENOENT) return std::optional<FileStamp>();
        return AppError::io_errno(errno);
    }
    return std::optional<FileStamp>(stamp_from_stat(st));
}

Result<std::optional<FileStamp>> file_stamp(std::string_view path) { return file_stamp_of(command_path(path)); }

ReadResult<FileStamp> read_file_stamp(const JsonValue& v) {
    FileStamp stamp;
    return RecordReader("FileStamp", DuplicateKeys::LastWins)
        .required("modifiedMs", stamp.modified_ms, read_u64)
        .required("size", stamp.size, read_u64)
        .read(v, stamp);
}

void write_json(JsonWriter& w, const FileStamp& stamp) {
    w.begin_object();
    w.key("modifiedMs").value(stamp.modified_ms);
    w.key("size").value(stamp.size);
    w.end_object();
}

std::string to_json(const std::optional<FileStamp>& stamp) {
    JsonWriter w;
    if (stamp)
        write_json(w, *stamp);
    else
        w.null();
    return w.take();
}

}  // namespace qm::files
