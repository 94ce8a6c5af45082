#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "common/app_error.hpp"
#include "files/file_stamp.hpp"

namespace qm::files {

// The "write_text_file" command: saves `content` as the whole file, through a
// temporary file beside the target that then replaces it. With `expected`, a file
// whose stamp differs (or that is gone) is left alone and the answer is none;
// otherwise the answer is the file's new stamp (none if it vanished at once).
// A read-only target fails with Io "permission denied", anything but a regular
// file with a refusal naming what it is. Links are followed to their final target,
// which is written (created, for a dangling link) and the links kept. A failed save
// leaves an existing file as it was (see write_in_place for the one exception).
Result<std::optional<FileStamp>> write_text_file_atomic(std::string_view path, std::string_view content,
                                                        const std::optional<FileStamp>& expected);

// The temporary file a save of `target` passes through: "." + the file's name +
// ".quillmere-" + `pid` + ".tmp", in the target's folder.
std::string save_temp_path(std::string_view target, pid_t pid);

}  // namespace qm::files
