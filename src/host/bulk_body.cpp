/*
 * Splits a posted body at its first two line feeds, then cuts the remainder by the listed lengths,
 * copying each piece so that the result does not depend on `body`.
 */
#include "host/bulk_body.hpp"

#include "common/json_parse.hpp"
#include "common/json_read.hpp"

namespace qm::host {

std::optional<BulkBody> parse_bulk_body(std::string_view body) {
    // JSON text never holds a raw line feed, so the first two end the two texts.
    auto first = body.find('\n');
    if (first == std::string_view::npos) return std::nullopt;
    auto second = body.find('\n', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    auto sizes_json = parse_json(body.substr(0, first));
    if (!sizes_json) return std::nullopt;
    auto sizes = read_list(*sizes_json, read_u64);
    if (!sizes) return std::nullopt;

    BulkBody out{std::string(body.substr(first + 1, second - first - 1)), {}};
    std::string_view rest = body.substr(second + 1);
    for (std::uint64_t size : *sizes) {
        // Compared with what is left, not with a running sum that could overflow. Sizes [2,3] cut
        // "abcde" into "ab" and "cde".
        if (size > rest.size()) return std::nullopt;
        out.parts.emplace_back(rest.substr(0, size));
        rest.remove_prefix(size);
    }
    if (!rest.empty()) return std::nullopt;
    return out;
}

}  // namespace qm::host
