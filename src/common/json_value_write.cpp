/*
 * Turns a value tree into text by walking it depth first and handing each node to one JsonWriter,
 * which places the commas and collects the output. The walk recurses once per nesting level, so
 * stack use grows with the depth of the value.
 */
#include "common/json_value_write.hpp"

#include "common/json_writer.hpp"

namespace qm {
namespace {

void write(JsonWriter& w, const JsonValue& v) {
    switch (v.kind()) {
        case JsonValue::Kind::Null: w.null(); break;
        case JsonValue::Kind::Bool: w.value(v.as_bool()); break;
        case JsonValue::Kind::Integer:
            if (auto u = v.to_u64()) {
                w.value(*u);
            } else if (auto i = v.to_i64()) {
                w.value(*i);
            } else {
                // Beyond both 64-bit ranges, the token's own text goes out unchanged, so no digit
                // is lost to rounding.
                w.raw(v.big_integer()->text);
            }
            break;
        case JsonValue::Kind::Float: w.value(v.as_float()); break;
        case JsonValue::Kind::String: w.value(v.as_string()); break;
        case JsonValue::Kind::Array:
            w.begin_array();
            for (const JsonValue& e : v.as_array()) write(w, e);
            w.end_array();
            break;
        case JsonValue::Kind::Object:
            w.begin_object();
            for (const JsonMember& m : v.as_object()) {
                w.key(m.key);
                write(w, m.value);
            }
            w.end_object();
            break;
        case JsonValue::Kind::Bytes:
            w.begin_array();
            // Bytes {0, 255} become [0,255], the same text as an array of those integers.
            for (std::uint8_t b : v.as_bytes()) w.value(static_cast<std::uint64_t>(b));
            w.end_array();
            break;
    }
}

}  // namespace

std::string write_json(const JsonValue& value) {
    JsonWriter w;
    write(w, value);
    return w.take();
}

}  // namespace qm
