#pragma once
#include <sys/types.h>

namespace qm::platform {

// The process's file-creation mask, read without changing it: umask(2) can only be
// read by setting it, which races with every other thread creating files.
mode_t current_umask();

}  // namespace qm::platform
