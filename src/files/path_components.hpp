#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace qm::files {

// The last component of a path, found lexically: nothing is resolved on disk.
// Repeated separators and "." components inside the path are not components; a
// leading "." of a relative path is.
struct LastComponent {
    enum class Kind { None, Root, CurDir, ParentDir, Normal };
    Kind kind = Kind::None;
    std::string_view name;  // the component's text (empty for None)
    // The path without this component and without the separators and "." components
    // before it; a root separator stays. Empty when nothing precedes the component.
    std::string_view rest;
};

LastComponent last_component(std::string_view path);

// The folder without its last component; none when the path ends in a root or is
// empty. The parent of "." is the empty text, of "a/.." is "a".
std::optional<std::string> parent_of(std::string_view path);

// `folder` + "/" + `name`, without doubling a separator that `folder` already ends in;
// just `name` when `folder` is empty.
std::string join_path(std::string_view folder, std::string_view name);

}  // namespace qm::files
