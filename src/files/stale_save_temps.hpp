#pragma once
#include <string>

namespace qm::files {

// Removes from `folder` the temporary files of saves whose process is gone (killed
// or crashed mid-save): ".<name>.quillmere-<pid>.tmp", up to a whole file's size
// each, that nothing else would ever remove. Only regular files of this user are
// touched, and never one whose process still runs (this one's included: its saves
// may be in flight). Failures are ignored: the save goes on without the clean-up.
void remove_stale_save_temps(const std::string& folder);

}  // namespace qm::files
