/*
 * Matches the origin as a case-sensitive prefix, then lets the one character after it decide.
 */
#include "host/app_origin.hpp"

namespace qm::host {

bool is_app_url(std::string_view url) {
    if (!url.starts_with(kAppOrigin)) return false;
    if (url.size() == kAppOrigin.size()) return true;
    char next = url[kAppOrigin.size()];
    return next == '/' || next == '?' || next == '#';
}

}  // namespace qm::host
