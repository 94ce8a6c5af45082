#pragma once
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace qm::files {

// The absolute path of an existing file with every link resolved; none when it
// cannot be resolved (it does not exist, or a folder on the way is closed).
inline std::optional<std::string> canonical_path(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

}  // namespace qm::files
