/*
 * Asks canonical_path first and, only when it gives nothing, walks the links by hand, replacing
 * the current path with each link's text until lstat finds no link, the text is empty or
 * unreadable, or the hops run out.
 */
#include "files/save_target.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "files/canonical_path.hpp"
#include "files/path_components.hpp"

namespace qm::files {
namespace {

// The kernel's own bound on links followed in one lookup (MAXSYMLINKS).
constexpr int max_links = 40;

std::optional<std::string> read_link(const std::string& path) {
    std::string buf(256, '\0');
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0) return std::nullopt;
        // readlink cuts long text without saying so; a full buffer may hold a cut one, so it is
        // read again at double the size.
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

std::string save_target(const std::string& path) {
    if (auto full = canonical_path(path)) return *full;
    std::string current = path;
    for (int i = 0; i < max_links; ++i) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::optional<std::string> next = read_link(current);
        if (!next || next->empty()) break;
        if ((*next)[0] == '/') {
            current = std::move(*next);
            continue;
        }
        // A relative target is read from the link's own folder.
        LastComponent last = last_component(current);
        // A link "a/l" holding "../b" becomes "a/../b".
        current = join_path(last.kind == LastComponent::Kind::Normal ? last.rest : std::string_view(), *next);
    }
    return current;
}

}  // namespace qm::files
