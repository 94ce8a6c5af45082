#pragma once
#include <fcntl.h>

#include <string>
#include <string_view>

#include "platform/sys_result.hpp"
#include "platform/owned_fd.hpp"

namespace qm::platform {

// Files the program generates in folders other users can write to (the
// temporary folder) must never be written through something planted under
// their name. These helpers create private entries (files 0600, folders 0700)
// and accept an existing entry only when it is ours, private, not a symbolic
// link and, for a file, a regular file with a single link. Anything else is
// refused with an error of code 0 whose step says why.

// Creates `name` in the folder `dirfd` (AT_FDCWD for a path) with `content`,
// or replaces the content of an existing private file of ours.
SysResult<> write_private_file_at(int dirfd, const std::string& name, std::string_view content);

inline SysResult<> write_private_file(const std::string& path, std::string_view content) {
    return write_private_file_at(AT_FDCWD, path, content);
}

// Creates the folder (and any missing parent) or reuses an existing private
// folder of ours; returns an open descriptor of it for write_private_file_at.
SysResult<OwnedFd> make_private_dir(const std::string& path);

}  // namespace qm::platform
