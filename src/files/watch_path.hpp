#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace qm::files {

// The key under which a window's directory string is watched. Purely lexical:
// "/" is the only separator, empty names (doubled or trailing separators) and
// "." names are dropped, except a "." that starts a relative path; ".." stays,
// nothing is resolved and no link is followed. Letter case counts.
std::string normalise_dir_path(std::string_view s);

// A normalised path without its last name; nothing for "/" and for "".
std::optional<std::string_view> parent_dir_path(std::string_view normalised);

}  // namespace qm::files
