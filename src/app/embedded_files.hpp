#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/context.hpp"

namespace qm::app {

// One file of the front-end build as the build step compiled it in: its path
// ("/index.html", "/assets/index-AbCd1234.js"), its bytes where the executable
// holds them, and for scripts the content-security-policy hash source
// "'sha256-<base64>'" of those bytes (empty for other files).
struct EmbeddedEntry {
    std::string_view path;
    const std::uint8_t* begin;
    const std::uint8_t* end;
    std::string_view script_hash;
};

// The table written by the front-end build step.
std::span<const EmbeddedEntry> embedded_table();

// The front-end files served to every window's page. Read-only once made.
class EmbeddedFiles final : public host::AssetSource {
public:
    explicit EmbeddedFiles(std::span<const EmbeddedEntry> table);

    // The bytes stored under exactly this path, or nullptr.
    const EmbeddedEntry* get(std::string_view path) const;
    std::span<const EmbeddedEntry> iter() const { return table_; }
    // The script hashes that apply to a page: every script's, plus the page's own (none).
    std::vector<std::string_view> csp_hashes(std::string_view page) const;

    // Answers a request path by the lookup rules: trailing "/" dropped,
    // percent-decoded, leading "/" dropped, empty meaning "index.html"; then the
    // path, the path + ".html", the path + "/index.html", and finally the page.
    host::Asset resolve(std::string_view request_path) const override;

private:
    std::span<const EmbeddedEntry> table_;
    std::unordered_map<std::string_view, const EmbeddedEntry*> index_;
};

// The content type served for a file, from its extension.
std::string_view mime_type_of(std::string_view path);

// Percent-decoding of a URL path; a "%" not followed by two hex digits stays as is.
std::string percent_decode(std::string_view s);

}  // namespace qm::app
