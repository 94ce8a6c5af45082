#include "files/path_conversion.hpp"

#include "common/unicode_text.hpp"

namespace qm::files {
namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string msys_to_windows_path(std::string_view s) {
    const std::size_t n = s.size();
    if (n < 2 || s[0] != '/' || !is_ascii_letter(s[1]) || (n > 2 && s[2] != '/')) return std::string(s);
    std::string out;
    out.reserve(n + 1);
    out += s[1] >= 'a' ? static_cast<char>(s[1] - 'a' + 'A') : s[1];
    out += ":\\";
    for (std::size_t i = 3; i < n; ++i) out += s[i] == '/' ? '\\' : s[i];
    return out;
}

std::string to_platform_path(std::string_view s) {
#ifdef _WIN32
    return msys_to_windows_path(s);
#else
    return std::string(s);
#endif
}

std::string command_path(std::string_view raw) { return to_platform_path(trim_white_space(raw)); }

VoidResult check_no_nul(std::string_view path) {
    if (path.find('\0') != std::string_view::npos)
        return AppError::io_message("file name contained an unexpected NUL byte");
    return Unit{};
}

}  // namespace qm::files
