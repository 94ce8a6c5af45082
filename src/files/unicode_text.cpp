#include "files/unicode_text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <stdexcept>
#include <vector>

#include "common/unicode_text.hpp"

namespace qm::files {
namespace {

constexpr UChar32 replacement_character = 0xFFFD;
constexpr std::string_view replacement_utf8 = "\xEF\xBF\xBD";

// Decodes one code point at `i` and advances past it; an ill-formed sequence gives a
// negative value and is skipped as one maximal subpart.
UChar32 next_code_point(std::string_view s, std::size_t& i) {
    UChar32 c;
    U8_NEXT(s.data(), i, s.size(), c);
    return c;
}

}  // namespace

std::string to_valid_utf8(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size();) {
        std::size_t at = i;
        UChar32 c = next_code_point(s, i);
        out.append(c >= 0 ? s.substr(at, i - at) : replacement_utf8);
    }
    return out;
}

std::string unicode_lower(std::string_view s) {
    if (s.empty()) return {};
    // ICU counts in 32-bit units; file names are far shorter.
    if (s.size() > 0x10000000) throw std::length_error("unicode_lower: text too long");
    UErrorCode err = U_ZERO_ERROR;
    int32_t wide_len = 0;
    std::vector<UChar> wide(s.size() + 1);
    u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &wide_len, s.data(),
                         static_cast<int32_t>(s.size()), replacement_character, nullptr, &err);
    if (U_FAILURE(err)) throw std::runtime_error("unicode_lower: UTF-16 conversion failed");

    // The full mapping can grow a string (U+0130 becomes two code points); one retry
    // with the size ICU reports is enough.
    std::vector<UChar> lower(static_cast<std::size_t>(wide_len) + 8);
    int32_t lower_len = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        err = U_ZERO_ERROR;
        // The root locale (""), not the process's locale: the order must not depend on
        // the user's language settings.
        lower_len = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(), wide_len, "", &err);
        if (err != U_BUFFER_OVERFLOW_ERROR) break;
        lower.resize(static_cast<std::size_t>(lower_len) + 1);
    }
    if (U_FAILURE(err)) throw std::runtime_error("unicode_lower: case mapping failed");

    std::string out(static_cast<std::size_t>(lower_len) * 3 + 1, '\0');
    int32_t out_len = 0;
    err = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, lower.data(), lower_len, &err);
    if (U_FAILURE(err)) throw std::runtime_error("unicode_lower: UTF-8 conversion failed");
    out.resize(static_cast<std::size_t>(out_len));
    return out;
}

}  // namespace qm::files
