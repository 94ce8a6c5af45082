/*
 * Serves the front-end files compiled into the executable. The constructor indexes the table by
 * path, and resolve turns a request path into a key, tries it in several forms through get, and
 * takes the content type from the entry it found. The index holds views and pointers into the
 * table, so the table must outlive the object.
 */
#include "app/embedded_files.hpp"

namespace qm::app {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the string: "%41" gives 4 * 16 + 1 = 65, "A", while a final
        // "%4" is copied unchanged.
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// The comparison is case-sensitive, so "/a.PNG" falls through to application/octet-stream.
std::string_view mime_type_of(std::string_view path) {
    if (ends_with(path, ".html") || ends_with(path, ".htm")) return "text/html";
    if (ends_with(path, ".css")) return "text/css";
    if (ends_with(path, ".js") || ends_with(path, ".mjs")) return "text/javascript";
    if (ends_with(path, ".json") || ends_with(path, ".map")) return "application/json";
    if (ends_with(path, ".svg")) return "image/svg+xml";
    if (ends_with(path, ".png")) return "image/png";
    if (ends_with(path, ".wasm")) return "application/wasm";
    if (ends_with(path, ".woff2")) return "font/woff2";
    if (ends_with(path, ".woff")) return "font/woff";
    if (ends_with(path, ".ttf")) return "font/ttf";
    return "application/octet-stream";
}

EmbeddedFiles::EmbeddedFiles(std::span<const EmbeddedEntry> table) : table_(table) {
    index_.reserve(table.size());
    // emplace keeps the first entry when a path occurs twice. The loop variable is a reference, so
    // &e points into the table and not at a copy.
    for (const EmbeddedEntry& e : table_) index_.emplace(e.path, &e);
}

const EmbeddedEntry* EmbeddedFiles::get(std::string_view path) const {
    auto it = index_.find(path);
    return it == index_.end() ? nullptr : it->second;
}

std::vector<std::string_view> EmbeddedFiles::csp_hashes(std::string_view) const {
    std::vector<std::string_view> out;
    for (const EmbeddedEntry& e : table_)
        if (!e.script_hash.empty()) out.push_back(e.script_hash);
    return out;
}

host::Asset EmbeddedFiles::resolve(std::string_view request_path) const {
    std::string_view p = request_path;
    // Only one trailing slash goes. "/" ends up as "/index.html", and "/a%20b/" as "/a b".
    if (!p.empty() && p.back() == '/') p.remove_suffix(1);
    std::string decoded = percent_decode(p);
    std::string_view rel = decoded;
    if (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
    std::string key = "/" + std::string(rel.empty() ? std::string_view("index.html") : rel);

    const EmbeddedEntry* found = get(key);
    if (!found) found = get(key + ".html");
    if (!found) found = get(key + "/index.html");
    // An unknown path gets the main page, not an error.
    if (!found) found = get("/index.html");
    if (!found) return {{}, "text/html"};
    // The type follows the stored path: "/about" answered from "/about.html" is text/html.
    return {std::span<const std::uint8_t>(found->begin, found->end), mime_type_of(found->path)};
}

}  // namespace qm::app
