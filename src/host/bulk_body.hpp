#pragma once
// The body of a request that the page posts with its bulk text (the page
// client's invokeUnordered): the parts' byte lengths as a JSON list, a line
// feed, the argument JSON, a line feed, then the parts one after another.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::host {

struct BulkBody {
    std::string args;                // the argument JSON, with placeholders for the parts
    std::vector<std::string> parts;  // the attachments the placeholders name
};

// Nothing when the body does not have that shape, or its parts do not fill it
// exactly.
std::optional<BulkBody> parse_bulk_body(std::string_view body);

}  // namespace qm::host
