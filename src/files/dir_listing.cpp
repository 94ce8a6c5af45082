#include "files/dir_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <numeric>
#include <string_view>

#include "common/unicode_text.hpp"
#include "files/byte_path_json.hpp"
#include "files/path_components.hpp"
#include "files/path_conversion.hpp"
#include "files/unicode_text.hpp"
#include "platform/known_folders.hpp"
#include "platform/owned_fd.hpp"

namespace qm::files {
namespace {

struct SortKey {
    bool is_dir;
    std::string lower;
};

SortKey sort_key(const DirEntry& e) { return {e.is_dir, unicode_lower(e.name)}; }

std::weak_ordering compare_keys(const SortKey& a, const SortKey& b) {
    if (a.is_dir != b.is_dir) return a.is_dir ? std::weak_ordering::less : std::weak_ordering::greater;
    // std::string compares its chars as unsigned bytes, which is UTF-8 byte order.
    int c = a.lower.compare(b.lower);
    if (c < 0) return std::weak_ordering::less;
    if (c > 0) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// The entry's own kind, and for a link whether it ends at a folder. Only links (and
// file systems that leave the kind out of the enumeration) cost a system call.
void classify(int dir_fd, const dirent& item, DirEntry& entry) {
    unsigned char type = item.d_type;
    struct stat st {};
    if (type == DT_UNKNOWN && ::fstatat(dir_fd, item.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    entry.is_symlink = type == DT_LNK;
    if (entry.is_symlink)
        entry.is_dir = ::fstatat(dir_fd, item.d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    else
        entry.is_dir = type == DT_DIR;
}

}  // namespace

std::string choose_listing_folder(const std::optional<std::string>& path, const std::optional<std::string>& home) {
    if (path && !is_blank(*path)) {
        std::string folder = command_path(*path);
        if (!folder.empty()) return folder;
    }
    // The home folder comes from the environment or the passwd entry, which need not
    // be UTF-8; the listing's "path" must be text.
    if (home) return to_valid_utf8(*home);
    return ".";
}

Result<DirListing> read_dir(const std::optional<std::string>& path) {
    DirListing listing;
    listing.path = choose_listing_folder(path, platform::home_dir());
    if (auto nul = check_no_nul(listing.path); !nul) return nul.error();

    platform::OwnedFd fd(::open(listing.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return AppError::io_errno(errno);
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd.get()));
    if (!dir) return AppError::io_errno(errno);
    fd.release();  // the DIR stream owns the descriptor now
    const int dir_fd = ::dirfd(dir.get());

    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(dir.get());
        // A failure part-way ends the enumeration; what was found so far is listed.
        if (!item) break;
        std::string_view raw(item->d_name);
        if (raw == "." || raw == "..") continue;
        DirEntry entry;
        // The name is for showing; the path keeps the bytes, so that it names this
        // entry and no other (see byte_path_json).
        entry.name = to_valid_utf8(raw);
        entry.path = join_path(listing.path, raw);
        classify(dir_fd, *item, entry);
        entry.hidden = entry.name.front() == '.';
        listing.entries.push_back(std::move(entry));
    }

    sort_dir_entries(listing.entries);
    if (listing.entries.size() > max_dir_entries) {
        listing.entries.resize(max_dir_entries);
        listing.truncated = true;
    }
    listing.parent = parent_of(listing.path);
    return listing;
}

std::weak_ordering compare_dir_entries(const DirEntry& a, const DirEntry& b) {
    return compare_keys(sort_key(a), sort_key(b));
}

void sort_dir_entries(std::vector<DirEntry>& entries) {
    std::vector<SortKey> keys;
    keys.reserve(entries.size());
    for (const DirEntry& e : entries) keys.push_back(sort_key(e));
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return compare_keys(keys[a], keys[b]) < 0; });
    std::vector<DirEntry> sorted;
    sorted.reserve(entries.size());
    for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}

void write_json(JsonWriter& w, const DirEntry& entry) {
    w.begin_object();
    w.key("name").value(entry.name);
    w.key("path");
    write_byte_path(w, entry.path);
    w.key("isDir").value(entry.is_dir);
    w.key("isSymlink").value(entry.is_symlink);
    w.key("hidden").value(entry.hidden);
    w.end_object();
}

void write_json(JsonWriter& w, const DirListing& listing) {
    w.begin_object();
    w.key("path").value(listing.path);
    w.key("parent");
    if (listing.parent)
        w.value(*listing.parent);
    else
        w.null();
    w.key("entries").begin_array();
    for (const DirEntry& e : listing.entries) write_json(w, e);
    w.end_array();
    w.key("truncated").value(listing.truncated);
    w.end_object();
}

std::string to_json(const DirListing& listing) {
    JsonWriter w;
    write_json(w, listing);
    return w.take();
}

}  // namespace qm::files
