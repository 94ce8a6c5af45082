#include "common/json_parse.hpp"

#include <algorithm>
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

// Values waiting for the array that holds them to close, for every open array
// at once. A large array (a pasted megabyte arrives as a million numbers)
// would otherwise be gathered in a vector of its own that regrows some twenty
// times, each time into fresh memory that the system must fault in page by
// page, which costs far more than the parse itself. The stack is kept by its
// thread from one parse to the next, so it is fresh memory only the first
// time, and each array is allocated once, at its final size.
class ValueStack {
public:
    // A text of n bytes holds at most n / 2 + 1 values: reserved at once, the
    // stack never regrows during the parse. Only what is used is touched.
    static ValueStack& of_this_thread(std::size_t text_size) {
        thread_local ValueStack stack;
        stack.values_.clear();
        stack.values_.reserve(std::min(text_size / 2 + 1, kKeepAtMost));
        return stack;
    }

    void push(JsonValue v) { values_.push_back(std::move(v)); }

    // The top `n` values, in order, as one array of exactly that size.
    JsonValue::Array take_top(std::size_t n) {
        JsonValue::Array items;
        items.reserve(n);
        auto first = values_.end() - static_cast<std::ptrdiff_t>(n);
        items.insert(items.end(), std::make_move_iterator(first), std::make_move_iterator(values_.end()));
        values_.erase(first, values_.end());
        return items;
    }

    // Ends a parse: the memory is kept for the next one unless it has grown
    // beyond what is worth holding on to for good.
    void done() {
        values_.clear();
        if (values_.capacity() > kKeepAtMost) std::vector<JsonValue>().swap(values_);
    }

private:
    // Enough for a pasted megabyte: 2 Mi values, 80 MiB of address space of
    // which what was used stays resident.
    static constexpr std::size_t kKeepAtMost = std::size_t{1} << 21;

    std::vector<JsonValue> values_;
};

// Builds JsonValue trees from the parser's events. Unlike boost::json::value,
// it keeps repeated keys and the integer/float distinction of the tokens.
class TreeBuilder {
public:
    static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

    explicit TreeBuilder(std::size_t text_size) : values_(ValueStack::of_this_thread(text_size)) {}
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;
    ~TreeBuilder() { values_.done(); }

    bool on_document_begin(bj::error_code&) { return true; }
    bool on_document_end(bj::error_code&) { return true; }

    bool on_array_begin(bj::error_code&) {
        frames_.push_back(false);
        return true;
    }
    bool on_array_end(std::size_t n, bj::error_code&) {
        JsonValue::Array items = values_.take_top(n);
        frames_.pop_back();
        add(JsonValue::array(std::move(items)));
        return true;
    }
    bool on_object_begin(bj::error_code&) {
        frames_.push_back(true);
        return true;
    }
    bool on_object_end(std::size_t n, bj::error_code&) {
        JsonValue::Object members;
        members.reserve(n);
        auto first = members_.end() - static_cast<std::ptrdiff_t>(n);
        members.insert(members.end(), std::make_move_iterator(first), std::make_move_iterator(members_.end()));
        members_.erase(first, members_.end());
        frames_.pop_back();
        add(JsonValue::object(std::move(members)));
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
        // The member waits on the stack for its value, which add() fills in.
        members_.push_back(JsonMember{std::exchange(text_, {}), JsonValue()});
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
    void add(JsonValue v) {
        if (frames_.empty()) {
            root_ = std::move(v);
        } else if (frames_.back()) {
            members_.back().value = std::move(v);
        } else {
            values_.push(std::move(v));
        }
    }

    bj::error_code make_out_of_range() {
        out_of_range_ = true;
        return bj::error_code(bj::error::exponent_overflow);
    }

    std::vector<bool> frames_;  // for each open array or object: whether it is an object
    ValueStack& values_;
    std::vector<JsonMember> members_;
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
    bj::basic_parser<TreeBuilder> parser(opt, text.size());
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
