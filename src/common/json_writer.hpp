#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// A compact JSON writer: no blanks, keys in the order written, strings escaped by
// append_json_string. Commas are placed by the writer, so callers write values
// and keys in sequence:
//   JsonWriter w; w.begin_object(); w.key("a"); w.value(1u); w.end_object();
class JsonWriter {
public:
    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    JsonWriter& key(std::string_view k);

    JsonWriter& value(std::string_view s);
    JsonWriter& value(const char* s) { return value(std::string_view(s)); }
    JsonWriter& value(const std::string& s) { return value(std::string_view(s)); }
    JsonWriter& value(bool b);
    JsonWriter& value(std::uint64_t n);
    JsonWriter& value(std::int64_t n);
    JsonWriter& value(unsigned n) { return value(static_cast<std::uint64_t>(n)); }
    JsonWriter& value(int n) { return value(static_cast<std::int64_t>(n)); }
    JsonWriter& value(double d);  // non-finite numbers are written as null
    JsonWriter& null();
    // A value that is already JSON text (produced by another writer).
    JsonWriter& raw(std::string_view json);

    const std::string& str() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void before_value();
    std::string out_;
    std::vector<bool> first_;  // per open container: nothing written in it yet
    bool after_key_ = false;
};

// The shortest text that reads back as `d`, in plain decimal notation for
// magnitudes from 1e-5 to below 1e16 (always with a fraction part, "1.0"), in
// exponent notation ("1e16", "1.5e-7") otherwise.
std::string format_f64(double d);

}  // namespace qm
