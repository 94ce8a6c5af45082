#include "common/json_parse.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

// Boost.JSON is used header-only: this is the one translation unit that
// compiles its library part. Nobody else includes src.hpp.
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/src.hpp>

namespace qm {
namespace {

namespace bj = boost::json;

// Builds JsonValue trees from the parser's events. Unlike boost::json::value,
// it keeps repeated keys and the integer/float distinction of the tokens.
class TreeBuilder {
public:
    static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

    bool on_document_begin(bj::error_code&) { return true; }
    bool on_document_end(bj::error_code&) { return true; }

    bool on_array_begin(bj::error_code&) {
        stack_.push_back(Frame{false, {}, {}, {}});
        return true;
    }
    bool on_array_end(std::size_t, bj::error_code&) {
        JsonValue v = JsonValue::array(std::move(stack_.back().items));
        stack_.pop_back();
        add(std::move(v));
        return true;
    }
    bool on_object_begin(bj::error_code&) {
        stack_.push_back(Frame{true, {}, {}, {}});
        return true;
    }
    bool on_object_end(std::size_t, bj::error_code&) {
        JsonValue v = JsonValue::object(std::move(stack_.back().members));
        stack_.pop_back();
        add(std::move(v));
        return true;
    }

    bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
        text_.append(s.data(), s.size());
        return true;
    }
    bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
        text_.append(s.data(), s.size());
        add(JsonValue::string(std::exchange(text_, {})));
        return true;
    }
    bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
        text_.append(s.data(), s.size());
        return true;
    }
    bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
        text_.append(s.data(), s.size());
        stack_.back().key = std::exchange(text_, {});
        return true;
    }

    bool on_number_part(bj::string_view s, bj::error_code&) {
        number_.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t i, bj::string_view, bj::error_code&) {
        number_.clear();
        add(JsonValue::integer(i));
        return true;
    }
    bool on_uint64(std::uint64_t u, bj::string_view, bj::error_code&) {
        number_.clear();
        add(JsonValue::unsigned_integer(u));
        return true;
    }
    bool on_double(double d, bj::string_view s, bj::error_code& ec) {
        number_.append(s.data(), s.size());
        std::string token = std::exchange(number_, {});
        if (!std::isfinite(d)) {
            ec = make_out_of_range();
            return false;
        }
        if (token.find_first_of(".eE") == std::string::npos) {
            // An integer token beyond 64 bits: Boost hands it over as a double.
            add(JsonValue::big_integer(std::move(token)));
            return true;
        }
        // Boost's own conversion may be one unit in the last place off; the
        // standard library's is correctly rounded. It refuses values that
        // underflow, for which Boost's nearest value (0 or subnormal) stands.
        double exact = 0;
        auto r = std::from_chars(token.data(), token.data() + token.size(), exact);
        add(JsonValue::floating(r.ec == std::errc{} ? exact : d));
        return true;
    }
    bool on_bool(bool b, bj::error_code&) {
        add(JsonValue::boolean(b));
        return true;
    }
    bool on_null(bj::error_code&) {
        add(JsonValue());
        return true;
    }
    // Comments are not enabled in the options, so these never run.
    bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
    bool on_comment(bj::string_view, bj::error_code&) { return true; }

    JsonValue take_root() { return std::move(root_); }
    bool out_of_range() const { return out_of_range_; }

private:
    struct Frame {
        bool object;
        JsonValue::Array items;
        JsonValue::Object members;
        std::string key;  // of the member whose value is being read
    };

    void add(JsonValue v) {
        if (stack_.empty()) {
            root_ = std::move(v);
        } else if (Frame& top = stack_.back(); top.object) {
            top.members.push_back(JsonMember{std::move(top.key), std::move(v)});
        } else {
            top.items.push_back(std::move(v));
        }
    }

    bj::error_code make_out_of_range() {
        out_of_range_ = true;
        return bj::error_code(bj::error::exponent_overflow);
    }

    std::vector<Frame> stack_;
    JsonValue root_;
    std::string text_;
    std::string number_;
    bool out_of_range_ = false;
};

std::string where(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t column = 0;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace

ReadResult<JsonValue> parse_json(std::string_view text, const JsonParseOptions& options) {
    bj::parse_options opt;
    opt.max_depth = options.max_depth;
    opt.allow_comments = false;
    opt.allow_trailing_commas = false;
    opt.allow_invalid_utf8 = false;
    bj::basic_parser<TreeBuilder> parser(opt);
    bj::error_code ec;
    std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (ec) {
        std::string what = parser.handler().out_of_range() ? "number out of range" : ec.message();
        return ReadError{what + where(text, used)};
    }
    if (used != text.size()) return ReadError{"trailing characters" + where(text, used)};
    return parser.handler().take_root();
}

}  // namespace qm
