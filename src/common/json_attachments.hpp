#pragma once
// Large values of a request or an answer that travel beside its JSON text
// instead of in it, so they are neither escaped into JSON nor parsed again: the
// text holds a placeholder where each belongs, and each attachment is a run of
// bytes (UTF-8 for text).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_value.hpp"

namespace qm {

// {"__qmText": 0} stands for attachment 0 read as UTF-8 text, {"__qmBytes": 0}
// for its bytes.
inline constexpr std::string_view kTextKey = "__qmText";
inline constexpr std::string_view kBytesKey = "__qmBytes";

// Puts each attachment where a placeholder among the payload's own members
// names it, so the command's readers see the value the text would have held:
// a string, or the byte list as a JsonBytes. Only the outermost object's
// members are looked at. A placeholder whose attachment is missing or already
// placed, or that names as text bytes that are not UTF-8, stays as it is (and
// its reader refuses it as the object it is).
void place_attachments(JsonValue& payload, std::vector<std::string>& attachments);

// The placeholder of text attachment `index` as JSON text.
std::string text_placeholder(std::size_t index);

// A value whose long strings travel beside its JSON text: `json` holds the
// text placeholder of texts[i] where that string belongs.
struct SplitJson {
    std::string json;
    std::vector<std::string> texts;
};

// The one JSON text of a split value: each placeholder replaced by its string.
std::string join_split_json(const SplitJson& value);

}  // namespace qm
