#pragma once
#include <cstdint>

#include "common/keyed_hash.hpp"

namespace qm {

// Every registered pane's id with the number of output chunks its reader has
// pushed so far, taken in one pass under the pane registry's lock. The remote
// roster lists the count as a pane's `seq`, and lists only panes found here.
using ChunkCounts = KeyedMap<std::uint64_t>;

}  // namespace qm
