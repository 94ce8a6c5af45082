#pragma once
#include <string>
#include <string_view>

#include "common/app_error.hpp"

namespace qm::files {

// Writes `content` over the file at `target` itself, for when no temporary file can
// replace it (a folder this user may not create files in, a rename refused). The
// original is never cut first: the space the new text needs is reserved, then the
// part beyond the old end is written, and only then the old text is overwritten and
// the file cut to length. A failure up to that last stage (a full disk, a quota)
// puts the file back to its old length and times, so it reads exactly as before.
// Only a failure or a kill while the old text is being overwritten can leave it
// part old, part new. A missing target is created, and removed again when the
// write fails. Anything but a regular file is refused, and a link is not followed.
VoidResult write_in_place(const std::string& target, std::string_view content);

}  // namespace qm::files
