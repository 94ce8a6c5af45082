/*
 * Builds JSON by appending to one string, with first_ as a stack of one flag per open container.
 * Keys and values alike go through before_value, which decides from that stack and after_key_
 * whether a comma is due. Callers pair each begin with its end and write a key before each
 * member's value; the nesting is not checked here.
 */
#include "common/json_writer.hpp"

#include <charconv>
#include <cmath>

#include "common/json_string.hpp"

namespace qm {

void JsonWriter::before_value() {
    // The comma belongs to the key: in {"a":1,"b":2} key("b") writes it, and the 2 only clears the
    // flag.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) out_.push_back(',');
        first_.back() = false;
    }
}

JsonWriter& JsonWriter::begin_object() {
    // Runs before the push, so that the comma goes by the enclosing container's flag and not the
    // new one's.
    before_value();
    out_.push_back('{');
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::end_object() {
    out_.push_back('}');
    first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::begin_array() {
    before_value();
    out_.push_back('[');
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::end_array() {
    out_.push_back(']');
    first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view k) {
    before_value();
    append_json_string(out_, k);
    out_.push_back(':');
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view s) {
    before_value();
    append_json_string(out_, s);
    return *this;
}

JsonWriter& JsonWriter::value(bool b) {
    before_value();
    out_.append(b ? "true" : "false");
    return *this;
}

JsonWriter& JsonWriter::value(std::uint64_t n) {
    before_value();
    // The longest results, the u64 maximum and the i64 minimum with its sign, take 20 characters.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, r.ptr);
    return *this;
}

JsonWriter& JsonWriter::value(std::int64_t n) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, r.ptr);
    return *this;
}

JsonWriter& JsonWriter::value(double d) {
    // Tested ahead of before_value because null() calls it too, and a second call would add a
    // stray comma.
    if (!std::isfinite(d)) return null();
    before_value();
    out_.append(format_f64(d));
    return *this;
}

JsonWriter& JsonWriter::null() {
    before_value();
    out_.append("null");
    return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json) {
    before_value();
    out_.append(json);
    return *this;
}

std::string format_f64(double d) {
    char buf[64];
    double mag = std::fabs(d);
    // Zero is below 1e-5, so it needs its own test to stay in plain notation.
    if (d == 0 || (mag >= 1e-5 && mag < 1e16)) {
        auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
        std::string s(buf, r.ptr);
        // Without the fraction 80.0 would come out as "80" and read back as an integer token.
        if (s.find('.') == std::string::npos) s += ".0";
        return s;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    // "1.5e-07" -> "1.5e-7", "1e+20" -> "1e20"
    auto e = s.find('e');
    std::string mant = s.substr(0, e);
    std::string exp = s.substr(e + 1);
    bool neg = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.erase(0, 1);
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    return mant + "e" + (neg ? "-" : "") + exp;
}

}  // namespace qm
