/*
 * Builds the one-line refusal texts that the JSON readers return. describe_found names the
 * offending value by its kind, and invalid_type and invalid_value join that name to the reader's
 * expected phrase. String values go through quote, which walks the text one UTF-8 sequence at a
 * time and escapes what would not show plainly on a line. one_of words a set of variants, both for
 * unknown_variant and for readers that refuse a non-string.
 */
#include "common/json_read_error.hpp"

#include <cstdio>

#include "common/json_string.hpp"
#include "common/json_writer.hpp"

namespace qm {
namespace {

// Characters that would be invisible or move the cursor in an error line:
// controls, line and paragraph separators, non-breaking and other wide blanks,
// format characters (zero-width, bidirectional marks) and private-use ones.
bool invisible(char32_t c) {
    // The middle range takes in DEL, the C1 controls and the no-break space; 0xAD is the soft
    // hyphen.
    if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) return true;
    if (c == 0x061C || c == 0x180E || c == 0x1680 || c == 0x202F || c == 0x205F || c == 0x3000) return true;
    if (c >= 0x2000 && c <= 0x200F) return true;
    if (c >= 0x2028 && c <= 0x202E) return true;
    if (c >= 0x2060 && c <= 0x206F) return true;
    if (c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB)) return true;
    if (c >= 0xE000 && c <= 0xF8FF) return true;
    if (c >= 0xE0000 && c <= 0xE007F) return true;
    // Planes 15 and 16 are private use, and valid UTF-8 ends at U+10FFFF, so no upper bound is
    // needed.
    return c >= 0xF0000;
}

// `len` must be the nonzero result of utf8_sequence_length for the same `s` and `i`, since neither
// bounds nor continuation bytes are checked again here. The lead byte loses its length bits and
// each further byte adds six: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
char32_t decode_utf8(std::string_view s, std::size_t i, std::size_t len) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    switch (len) {
        case 1: return b(0);
        case 2: return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
        case 3: return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
        default:
            return ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
    }
}

void append_hex_escape(std::string& out, char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
    out += buf;
}

std::string quote(std::string_view s) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t len = utf8_sequence_length(s, i);
        if (len == 0) {  // parsed strings are valid UTF-8; values built in code may not be
            out += "\\u{fffd}";
            ++i;
            continue;
        }
        char32_t c = decode_utf8(s, i, len);
        switch (c) {
            case U'\0': out += "\\0"; break;
            case U'\t': out += "\\t"; break;
            case U'\r': out += "\\r"; break;
            case U'\n': out += "\\n"; break;
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            default:
                // Tab, line feed, carriage return and NUL also count as invisible; their cases
                // above must catch them first to get the short escapes.
                if (invisible(c)) {
                    append_hex_escape(out, c);
                } else {
                    out.append(s.substr(i, len));
                }
        }
        // Moving by the whole sequence keeps `i` on a lead byte, as the next length check expects.
        i += len;
    }
    out += '"';
    return out;
}

}  // namespace

std::string describe_found(const JsonValue& found) {
    switch (found.kind()) {
        case JsonValue::Kind::Null: return "null";
        case JsonValue::Kind::Bool: return found.as_bool() ? "boolean `true`" : "boolean `false`";
        case JsonValue::Kind::Integer:
            // The order matters: to_u64 covers the non-negative values, to_i64 then adds the
            // negative ones, and what is left can only be a big integer. That is why big_integer()
            // is dereferenced without a test.
            if (auto u = found.to_u64()) return "integer `" + std::to_string(*u) + "`";
            if (auto i = found.to_i64()) return "integer `" + std::to_string(*i) + "`";
            return "integer `" + found.big_integer()->text + "`";
        case JsonValue::Kind::Float: return "floating point `" + format_f64(found.as_float()) + "`";
        case JsonValue::Kind::String: return "string " + quote(found.as_string());
        case JsonValue::Kind::Array:
        // Attached bytes stand for an array of small integers, so they are named like one.
        case JsonValue::Kind::Bytes: return "sequence";
        case JsonValue::Kind::Object: return "map";
    }
    return "value";
}

ReadError invalid_type(const JsonValue& found, std::string_view expected) {
    return {"invalid type: " + describe_found(found) + ", expected " + std::string(expected)};
}

ReadError invalid_value(const JsonValue& found, std::string_view expected) {
    return {"invalid value: " + describe_found(found) + ", expected " + std::string(expected)};
}

ReadError invalid_length(std::size_t length, std::string_view expected) {
    return {"invalid length " + std::to_string(length) + ", expected " + std::string(expected)};
}

ReadError missing_field(std::string_view key) { return {"missing field `" + std::string(key) + "`"}; }

ReadError duplicate_field(std::string_view key) { return {"duplicate field `" + std::string(key) + "`"}; }

std::string one_of(std::initializer_list<std::string_view> variants) {
    auto tick = [](std::string_view v) { return "`" + std::string(v) + "`"; };
    switch (variants.size()) {
        case 0: return "nothing";
        case 1: return tick(*variants.begin());
        // An initializer_list has no index operator, hence the pointer step to the second name.
        case 2: return tick(*variants.begin()) + " or " + tick(*(variants.begin() + 1));
        default: {
            std::string out = "one of ";
            bool first = true;
            for (std::string_view v : variants) {
                if (!first) out += ", ";
                first = false;
                out += tick(v);
            }
            return out;
        }
    }
}

ReadError unknown_variant(std::string_view text, std::initializer_list<std::string_view> variants) {
    return {"unknown variant `" + std::string(text) + "`, expected " + one_of(variants)};
}

}  // namespace qm
