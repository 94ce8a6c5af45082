#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace qm::host {

// Window labels are made of ASCII letters, digits, "-", "/", ":" and "_".
bool valid_window_label(std::string_view label);

// The address of a page of the application for a URL given relative to its
// files ("index.html?cwd=%2Ftmp"; a leading "/" or the full address of the
// application's own origin also serve). nullopt for a URL that leads anywhere
// else or holds control characters, spaces or backslashes. The query and
// fragment are kept as given. An empty URL is the application's page.
std::optional<std::string> resolve_page_url(std::string_view url);

}  // namespace qm::host
