#pragma once
#include <cstddef>

#include "common/json_read_result.hpp"
#include "common/json_value.hpp"
#include "remote/panes/roster.hpp"

namespace qm::remote {

// The longest pane title kept, in characters; the page cuts titles as they are
// set, to the same length.
inline constexpr std::size_t kMaxPaneTitleChars = 256;

// The readers of a window's roster as its page sends it with "publish_panes":
// the object form (unknown keys ignored, a key given twice refused, the
// optional texts absent or null) or the array form of exactly 4 and 7 values.
// Refusals name "struct WindowPanes" / "struct PublishedPane".
// A pane's title is cut to its first kMaxPaneTitleChars characters.
ReadResult<PublishedPane> deserialize_published_pane(const JsonValue& v);
ReadResult<WindowPanes> deserialize_window_panes(const JsonValue& v);

}  // namespace qm::remote
