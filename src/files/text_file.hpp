#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/app_error.hpp"
#include "common/json_attachments.hpp"
#include "common/json_writer.hpp"
#include "files/file_stamp.hpp"

namespace qm::files {

struct TextFile {
    std::string path;     // the trimmed argument as read, not canonicalised
    std::string content;  // the bytes unchanged: a byte-order mark and line ends stay
    FileStamp stamp;      // taken before the content was read
    // The absolute path with every link resolved: one file opened by two spellings
    // ("g.txt", "../dir/g.txt", a link) gives one value, which the editor keys its tabs by.
    std::string canonical;
};

// The editor holds a whole file in memory; larger files are refused before a byte is read.
inline constexpr std::uint64_t max_text_file_size = 8u * 1024 * 1024;
// A NUL byte this early marks a file as binary (UTF-16 text included).
inline constexpr std::size_t binary_detection_window = 8192;

// The "read_text_file" command. Refuses a folder, anything else that is not a
// regular file, a file over the limit, a binary file and text that is not UTF-8
// with their fixed texts; other failures are Io.
Result<TextFile> read_text_file_checked(std::string_view path);

void write_json(JsonWriter& w, const TextFile& file);
std::string to_json(const TextFile& file);
// The same record with the content beside the JSON text (texts[0]), so that a
// large file is never escaped into JSON and parsed again on its way to the page.
SplitJson to_split_json(TextFile file);

}  // namespace qm::files
