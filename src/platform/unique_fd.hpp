#pragma once
#include "platform/owned_fd.hpp"

namespace qm::platform {

// The mDNS responder still names the descriptor owner by this name.
using UniqueFd = OwnedFd;

}  // namespace qm::platform
