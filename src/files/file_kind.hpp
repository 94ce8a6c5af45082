#pragma once
#include <sys/stat.h>

#include <optional>

#include "common/app_error.hpp"

namespace qm::files {

// The editor reads and saves regular files only. A named pipe reads as empty or
// waits for a writer, a device can have effects when opened or read, and a save
// would rename a regular file over either: the refusal names what the entry is.
// None for a regular file; a folder keeps its own refusal, "is a directory".
std::optional<AppError> refuse_unless_regular(const struct stat& st);

}  // namespace qm::files
