#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "common/app_error.hpp"

namespace qm::remote {

// Creates the remote-control folder and its missing parents (new folders 0700),
// then insists that the folder is a real directory of ours that nobody else can
// write to: another local user must not be able to plant devices.json or keys.
// An empty path (no private folder could be found) fails as well.
VoidResult ensure_remote_dir(const std::string& dir);

struct FileText {
    std::string bytes;
    bool owned_by_us = false;
    unsigned mode = 0;  // permission bits
};

// Reads `dir`/`name` whole without following a link at the last step; nothing
// when it is missing, not a regular file or cannot be read.
std::optional<FileText> read_remote_file(const std::string& dir, const std::string& name);

// Gives `dir`/`name` the mode 0600 when it is ours; errors are ignored (the
// caller goes on with what it read).
void restrict_remote_file(const std::string& dir, const std::string& name);

// Replaces `dir`/`name` by `bytes`: written to a private (0600) temporary file
// in the same folder, flushed to disk and renamed over the target, so a reader
// sees the old content or the new one, never a torn or world-readable file.
VoidResult write_remote_file(const std::string& dir, const std::string& name, std::string_view bytes);

}  // namespace qm::remote
