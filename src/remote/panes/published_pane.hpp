#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace qm::remote {

// One pane of the roster a window publishes.
struct PublishedPane {
    std::string id;
    std::optional<std::string> title;
    std::optional<std::string> cwd;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    std::string preview;
    bool backgrounded = false;

    bool operator==(const PublishedPane&) const = default;
};

}  // namespace qm::remote
