/*
 * Puts separately carried values back where placeholders name them. place_attachments() works on a
 * parsed tree and consumes text attachments, while join_split_json() works on JSON text and leaves
 * its input unchanged.
 */
#include "common/json_attachments.hpp"

#include <optional>

#include "common/json_string.hpp"
#include "common/unicode_text.hpp"

namespace qm {
namespace {

std::optional<JsonValue> attached_value(std::string_view key, std::string& attachment) {
    if (key == kTextKey) {
        // Checked before the move, so a refused attachment stays intact and a later bytes
        // placeholder can still claim it.
        if (!is_valid_utf8(attachment)) return std::nullopt;
        return JsonValue::string(std::move(attachment));
    }
    return JsonValue::bytes(std::vector<std::uint8_t>(attachment.begin(), attachment.end()));
}

}  // namespace

void place_attachments(JsonValue& payload, std::vector<std::string>& attachments) {
    if (attachments.empty() || !payload.is_object()) return;
    std::vector<bool> placed(attachments.size(), false);
    for (JsonMember& m : payload.as_object()) {
        if (!m.value.is_object() || m.value.as_object().size() != 1) continue;
        const JsonMember& ref = m.value.as_object().front();
        if (ref.key != kTextKey && ref.key != kBytesKey) continue;
        auto index = ref.value.to_u64();
        // The placed test matters because a text attachment has been moved from once it is used.
        if (!index || *index >= attachments.size() || placed[*index]) continue;
        if (auto value = attached_value(ref.key, attachments[*index])) {
            placed[*index] = true;
            m.value = std::move(*value);
        }
    }
}

std::string text_placeholder(std::size_t index) {
    return "{\"" + std::string(kTextKey) + "\":" + std::to_string(index) + "}";
}

std::string join_split_json(const SplitJson& value) {
    // A placeholder's quotes stand bare, so its text cannot occur inside a JSON
    // string, where every quote is escaped.
    std::string out = value.json;
    for (std::size_t i = 0; i < value.texts.size(); ++i) {
        std::string placeholder = text_placeholder(i);
        // The search matches the exact spelling of text_placeholder(), without spaces. With
        // texts[0] = "x", {"a":{"__qmText":0}} becomes {"a":"x"}, json_string() supplying the
        // quotes.
        auto at = out.find(placeholder);
        if (at == std::string::npos) continue;
        out.replace(at, placeholder.size(), json_string(value.texts[i]));
    }
    return out;
}

}  // namespace qm
