#pragma once
#include <string_view>

namespace qm::host {

// The origin of every page of the application.
inline constexpr std::string_view kAppOrigin = "quillmere://localhost";

// Whether the URL lies at the application's origin: the origin, then nothing or
// the end of the authority ("/", "?" or "#"). The one rule every route uses to
// tell the application's own pages from any other: requests (messages and bulk
// POSTs), the channel message stream, and where a page may navigate. Anything
// else after the host ("quillmere://localhost.example", ":8080", "@x") names
// another origin.
bool is_app_url(std::string_view url);

}  // namespace qm::host
