#pragma once
#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/app_error.hpp"
#include "common/json_writer.hpp"

namespace qm::files {

struct DirEntry {
    std::string name;  // for showing: a byte that is not UTF-8 reads as U+FFFD
    std::string path;  // the listing's path joined with the name's own bytes
    bool is_dir = false;  // for a link: whether its final target is a directory
    bool is_symlink = false;
    bool hidden = false;
    bool operator==(const DirEntry&) const = default;
};

struct DirListing {
    std::string path;  // the listed folder, exactly as chosen: never made absolute
    std::optional<std::string> parent;
    std::vector<DirEntry> entries;
    bool truncated = false;  // more than `max_dir_entries` were found
};

// Bounds the answer sent to the page; every entry is still read and sorted first.
inline constexpr std::size_t max_dir_entries = 4096;

// The folder "read_dir" lists: the trimmed `path` when it leaves any text, else the
// home folder, else "." (the current directory).
std::string choose_listing_folder(const std::optional<std::string>& path, const std::optional<std::string>& home);

// The "read_dir" command: one level of a folder, folders first, at most
// `max_dir_entries`. Fails with Io only when the folder cannot be opened.
Result<DirListing> read_dir(const std::optional<std::string>& path);

// Folders first, then by the full Unicode lower-case form of the name compared as
// UTF-8 bytes; equal forms compare equal (a stable sort keeps them in enumeration order).
std::weak_ordering compare_dir_entries(const DirEntry& a, const DirEntry& b);
// A stable sort by `compare_dir_entries`, computing each lower-case form once.
void sort_dir_entries(std::vector<DirEntry>& entries);

void write_json(JsonWriter& w, const DirEntry& entry);
void write_json(JsonWriter& w, const DirListing& listing);
std::string to_json(const DirListing& listing);

}  // namespace qm::files
