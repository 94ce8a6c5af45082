#pragma once
#include <string>
#include <string_view>

namespace qm::remote {

// The clean-up of a phone-supplied name or platform text: control characters and
// the bidirectional formatting characters dropped (they could make a name pose
// as another on screen), cut to 64 characters, trimmed; "Unnamed device" when
// nothing is left.
std::string sanitize_device_label(std::string_view text);

}  // namespace qm::remote
