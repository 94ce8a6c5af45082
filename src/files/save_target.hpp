#pragma once
#include <string>

namespace qm::files {

// The file a save of `path` writes: the final target of any chain of symbolic
// links, so that the links stay in place. A dangling link gives the path it points
// to, which the save then creates. An existing target is given in its canonical
// form. A chain that loops or cannot be read ends at the last link reached, which
// the save then refuses to replace (its open does not follow links).
std::string save_target(const std::string& path);

}  // namespace qm::files
