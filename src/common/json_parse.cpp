#include "common/json_parse.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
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

    TreeBuilder(std::size_t text_size, const JsonShallow* shallow)
        : shallow_(shallow), values_(ValueStack::of_this_thread(shallow ? shallow->max_elements + 2 : text_size)) {}
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;
    ~TreeBuilder() { values_.done(); }

    bool on_document_begin(bj::error_code&) { return true; }
    bool on_document_end(bj::error_code&) { return true; }

    bool on_array_begin(bj::error_code&) { return open(false); }
    bool on_array_end(std::size_t n, bj::error_code&) {
        if (close_skipped(false)) return true;
        JsonValue::Array items = values_.take_top(kept_ ? kept_elements() : n);
        frames_.pop_back();
        add(JsonValue::array(std::move(items)));
        return true;
    }
    bool on_object_begin(bj::error_code&) { return open(true); }
    bool on_object_end(std::size_t n, bj::error_code&) {
        if (close_skipped(true)) return true;
        if (shallow_ && frames_.size() == 1) n = members_.size();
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
        if (!dropping()) text_.append(s.data(), s.size());
        return true;
    }
    bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
        if (dropping()) return drop_scalar();
        text_.append(s.data(), s.size());
        add(JsonValue::string(std::exchange(text_, {})));
        return true;
    }
    bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
        if (skip_depth_ == 0) text_.append(s.data(), s.size());
        return true;
    }
    bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
        if (skip_depth_ > 0) return true;
        text_.append(s.data(), s.size());
        if (shallow_ && frames_.size() == 1 && !keep_member(text_)) {
            text_.clear();
            drop_value_ = true;
            return true;
        }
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
        if (dropping()) return drop_scalar();
        add(JsonValue::integer(i));
        return true;
    }
    bool on_uint64(std::uint64_t u, bj::string_view, bj::error_code&) {
        number_.clear();
        if (dropping()) return drop_scalar();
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
        if (dropping()) return drop_scalar();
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
        if (dropping()) return drop_scalar();
        add(JsonValue::boolean(b));
        return true;
    }
    bool on_null(bj::error_code&) {
        if (dropping()) return drop_scalar();
        add(JsonValue());
        return true;
    }
    // Comments are not enabled in the options, so these never run.
    bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
    bool on_comment(bj::string_view, bj::error_code&) { return true; }

    JsonValue take_root() { return std::move(root_); }
    bool out_of_range() const { return out_of_range_; }

private:
    // ---- what a shallow parse leaves out. Skipped: the contents of an array
    // or object that is not built in full (it is added empty, or not at all
    // when it is a dropped member's value or element). Dropped: the next value
    // of the outermost value, which is not added at all.

    bool dropping() const { return skip_depth_ > 0 || drop_value_ || drop_elements(); }
    // Whether the next element of the outermost array is one too many to keep.
    bool drop_elements() const {
        return shallow_ && frames_.size() == 1 && !frames_.back() && kept_ > shallow_->max_elements + 1;
    }
    bool drop_scalar() {
        if (skip_depth_ > 0) return true;
        drop_value_ = false;
        text_.clear();
        return true;
    }
    bool keep_member(const std::string& key) {
        if (!shallow_->keep_member(key)) return false;
        return ++seen_keys_[key] <= 2;
    }
    std::size_t kept_elements() { return std::exchange(kept_, 0) - 1; }

    bool open(bool object) {
        if (skip_depth_ > 0 || (shallow_ && frames_.size() == 1) || drop_value_ || drop_elements()) {
            ++skip_depth_;
            return true;
        }
        frames_.push_back(object);
        if (shallow_ && frames_.size() == 1 && !object) kept_ = 1;
        return true;
    }
    // Ends a container being skipped; false when it was built.
    bool close_skipped(bool object) {
        if (skip_depth_ == 0) return false;
        if (--skip_depth_ > 0) return true;
        if (drop_value_ || drop_elements()) {
            drop_value_ = false;
            return true;
        }
        add(object ? JsonValue::object({}) : JsonValue::array({}));
        return true;
    }

    void add(JsonValue v) {
        if (frames_.empty()) {
            root_ = std::move(v);
        } else if (frames_.back()) {
            members_.back().value = std::move(v);
        } else {
            values_.push(std::move(v));
            if (kept_ > 0 && frames_.size() == 1) ++kept_;
        }
    }

    bj::error_code make_out_of_range() {
        out_of_range_ = true;
        return bj::error_code(bj::error::exponent_overflow);
    }

    const JsonShallow* shallow_ = nullptr;
    std::size_t skip_depth_ = 0;  // open arrays and objects being skipped
    bool drop_value_ = false;     // the value of a member that is not kept comes next
    std::size_t kept_ = 0;        // 1 + the elements kept of the outermost array, in a shallow parse
    std::map<std::string, unsigned, std::less<>> seen_keys_;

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

ReadResult<JsonValue> parse(std::string_view text, const JsonParseOptions& options, const JsonShallow* shallow) {
    bj::parse_options opt;
    opt.max_depth = options.max_depth;
    opt.allow_comments = false;
    opt.allow_trailing_commas = false;
    opt.allow_invalid_utf8 = false;
    bj::basic_parser<TreeBuilder> parser(opt, text.size(), shallow);
    bj::error_code ec;
    std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (ec) {
        std::string what = parser.handler().out_of_range() ? "number out of range" : ec.message();
        return ReadError{what + where(text, used)};
    }
    if (used != text.size()) return ReadError{"trailing characters" + where(text, used)};
    return parser.handler().take_root();
}

}  // namespace

ReadResult<JsonValue> parse_json(std::string_view text, const JsonParseOptions& options) {
    return parse(text, options, nullptr);
}

ReadResult<JsonValue> parse_json_shallow(std::string_view text, const JsonShallow& shallow,
                                         const JsonParseOptions& options) {
    return parse(text, options, &shallow);
}

}  // namespace qm
