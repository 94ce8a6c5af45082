#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace qm::remote {

// One read of a pane's output as the session receives it, shared and never changed.
using OutputChunk = std::shared_ptr<const std::vector<std::uint8_t>>;

}  // namespace qm::remote
