#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/app_error.hpp"
#include "common/json_read_result.hpp"
#include "common/json_value.hpp"
#include "common/json_writer.hpp"

namespace qm::files {

// The conflict token of the editor: a file's last-write time and size. A save that
// names the stamp it expects is refused when the file's stamp has moved on.
struct FileStamp {
    std::uint64_t modified_ms = 0;  // whole milliseconds since 1970; 0 before 1970
    std::uint64_t size = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp that a file's metadata gives.
FileStamp stamp_from_stat(const struct stat& st);

// The stamp of `path`, following links: none when the file does not exist, Io on any
// other failure. A directory has a stamp like a file.
Result<std::optional<FileStamp>> file_stamp_of(const std::string& path);

// The "file_stamp" command: the stamp of the trimmed path, or none when it is missing.
Result<std::optional<FileStamp>> file_stamp(std::string_view path);

// The argument form of a stamp ("expected" of a save): an object with the
// non-negative integers "modifiedMs" and "size" (other keys ignored, a repeated key's
// last value counting), or the array [modifiedMs, size]. Refusals name "struct FileStamp".
ReadResult<FileStamp> read_file_stamp(const JsonValue& v);

void write_json(JsonWriter& w, const FileStamp& stamp);
// A stamp as JSON, or null.
std::string to_json(const std::optional<FileStamp>& stamp);

}  // namespace qm::files
