#include "files/path_components.hpp"

namespace qm::files {

LastComponent last_component(std::string_view path) {
    LastComponent result;
    // Where the components of the body begin, after a root or a leading "."; the
    // text before it is the prefix that every parent keeps.
    std::size_t body = 0;
    std::size_t prefix_end = 0;  // end of the component before the current last one
    if (!path.empty() && path[0] == '/') {
        result = {LastComponent::Kind::Root, path.substr(0, 1), {}};
        body = prefix_end = 1;
    } else if (!path.empty() && path[0] == '.' && (path.size() == 1 || path[1] == '/')) {
        result = {LastComponent::Kind::CurDir, path.substr(0, 1), {}};
        body = prefix_end = 1;
    }
    std::size_t previous_end = 0;
    for (std::size_t i = body; i < path.size();) {
        std::size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(i, end - i);
        if (!part.empty() && part != ".") {
            previous_end = prefix_end;
            result.kind = part == ".." ? LastComponent::Kind::ParentDir : LastComponent::Kind::Normal;
            result.name = part;
            prefix_end = end;
        }
        i = end + 1;
    }
    if (result.kind == LastComponent::Kind::Normal || result.kind == LastComponent::Kind::ParentDir)
        result.rest = path.substr(0, previous_end);
    return result;
}

std::optional<std::string> parent_of(std::string_view path) {
    LastComponent last = last_component(path);
    switch (last.kind) {
        case LastComponent::Kind::None:
        case LastComponent::Kind::Root: return std::nullopt;
        default: return std::string(last.rest);
    }
}

std::string join_path(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

}  // namespace qm::files
