#include "platform/umask.hpp"

#include <cstdio>
#include <cstring>

namespace qm::platform {
namespace {

// What most systems use, for a kernel that does not report the mask.
constexpr mode_t fallback_umask = 022;

}  // namespace

mode_t current_umask() {
    std::FILE* f = std::fopen("/proc/self/status", "re");
    if (!f) return fallback_umask;
    char line[256];
    mode_t mask = fallback_umask;
    while (std::fgets(line, sizeof line, f)) {
        unsigned value = 0;
        if (std::strncmp(line, "Umask:", 6) == 0 && std::sscanf(line + 6, "%o", &value) == 1) {
            mask = static_cast<mode_t>(value & 0777);
            break;
        }
    }
    std::fclose(f);
    return mask;
}

}  // namespace qm::platform
