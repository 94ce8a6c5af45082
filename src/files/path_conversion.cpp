/*
 * Turns the text of a path argument into the path to use on disk. command_path converts both the
 * raw and the trimmed text, then lets the file system decide between them, so its answer can
 * change as entries come and go. The drive conversion and the NUL check look only at the
 * characters.
 */
#include "files/path_conversion.hpp"

#include <sys/stat.h>

#include "common/unicode_text.hpp"
#include "files/path_components.hpp"

namespace qm::files {
namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool names_entry(const std::string& path) {
    struct stat st {};
    // c_str() would stop at a NUL and test a shorter path. With lstat, a dangling link still
    // counts as an entry.
    return path.find('\0') == std::string::npos && ::lstat(path.c_str(), &st) == 0;
}

// The folder part written in the path itself exists; a bare name has none.
bool folder_exists(const std::string& path) {
    LastComponent last = last_component(path);
    if (last.kind != LastComponent::Kind::Normal || last.rest.empty()) return false;
    struct stat st {};
    std::string folder(last.rest);
    return folder.find('\0') == std::string::npos && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string msys_to_windows_path(std::string_view s) {
    const std::size_t n = s.size();
    // "/c" and "/c/x" pass; "/cd/x" comes back unchanged, since the drive letter must stand alone.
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

std::string command_path(std::string_view raw) {
    std::string exact = to_platform_path(raw);
    std::string trimmed = to_platform_path(trim_white_space(raw));
    if (trimmed == exact || names_entry(exact) || folder_exists(exact)) return exact;
    return trimmed;
}

VoidResult check_no_nul(std::string_view path) {
    if (path.find('\0') != std::string_view::npos)
        return AppError::io_message("file name contained an unexpected NUL byte");
    return Unit{};
}

}  // namespace qm::files
