/*
 * Quotes text by closing, escaping and reopening at each single quote: `it's` becomes `'it'\''s'`.
 */
#include "terminal/shell_quote.hpp"

namespace qm::terminal {

std::string shell_single_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

}  // namespace qm::terminal
