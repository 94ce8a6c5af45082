#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/owned_fd.hpp"

namespace qm::remote {

struct FileText {
    std::string bytes;
    bool owned_by_us = false;
    unsigned mode = 0;  // permission bits
};

// Reads `name` inside the opened remote folder whole, without following a
// link; nothing when it is missing, not a regular file or cannot be read.
std::optional<FileText> read_private_file(const platform::OwnedFd& dir, const std::string& name);

// Gives `name` the mode 0600 when it is ours; errors are ignored (the caller
// goes on with what it read).
void restrict_to_owner(const platform::OwnedFd& dir, const std::string& name);

}  // namespace qm::remote
