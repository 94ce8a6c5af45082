#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace qm::remote {

// Every character that is not an ASCII letter or digit becomes "-": one "-"
// per character, however many bytes it takes in UTF-8.
std::string mdns_safe_chars(std::string_view text);

// The first `count` characters (not bytes) of UTF-8 text.
std::string take_chars(std::string_view text, std::size_t count);

// The service instance name for a host name: its safe characters, without "-"
// at either end, at most 63 of them (one DNS label); "quillmere" when nothing
// is left. The cut comes last, so a cut name may end in "-".
std::string mdns_instance_name(std::string_view host_name);

}  // namespace qm::remote
