/*
 * Works on path text alone, without asking the file system.
 */
#include "files/watch_path.hpp"

namespace qm::files {

std::string normalise_dir_path(std::string_view s) {
    const bool rooted = !s.empty() && s.front() == '/';
    std::string out = rooted ? "/" : "";
    bool first = true;
    std::size_t at = 0;
    // `<=` gives one last, empty name after a trailing "/", which is skipped.
    while (at <= s.size()) {
        std::size_t end = s.find('/', at);
        if (end == std::string_view::npos) end = s.size();
        std::string_view name = s.substr(at, end - at);
        at = end + 1;
        if (name.empty()) continue;
        // So "./a//b/" becomes "./a/b", while "/./a" becomes "/a" and "a/./b" becomes "a/b".
        bool leading_dot = name == "." && first && !rooted;
        first = false;
        if (name == "." && !leading_dot) continue;
        if (!out.empty() && out.back() != '/') out.push_back('/');
        out.append(name);
    }
    return out;
}

// The answer is a view into the argument: "/a/b" gives "/a", "/a" gives "/", "a" gives "".
std::optional<std::string_view> parent_dir_path(std::string_view normalised) {
    if (normalised.empty() || normalised == "/") return std::nullopt;
    std::size_t slash = normalised.rfind('/');
    if (slash == std::string_view::npos) return std::string_view();
    return slash == 0 ? normalised.substr(0, 1) : normalised.substr(0, slash);
}

}  // namespace qm::files
