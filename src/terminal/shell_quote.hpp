#pragma once
#include <string>
#include <string_view>

namespace qm::terminal {

// One single-quoted shell word: every "'" becomes '\'' and nothing else
// changes (line feeds and backslashes included); "" gives ''.
std::string shell_single_quote(std::string_view text);

}  // namespace qm::terminal
