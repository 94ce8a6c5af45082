/*
 * Decides which labels a window may carry and which urls it may load. A url is resolved against
 * the application's origin and the result parsed again, so relative and absolute urls meet the
 * same test; the caller gets the resolved url or nothing.
 */
#include "host/window_options.hpp"

#include <glib.h>

#include <memory>

#include "host/app_origin.hpp"

namespace qm::host {

bool valid_window_label(std::string_view label) {
    if (label.empty()) return false;
    for (char c : label) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::string> resolve_page_url(std::string_view url) {
    if (url.empty()) url = "index.html";
    // A browser strips or rewrites these before resolving, so what it loads would
    // not be what was checked here.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f || c == '\\') return std::nullopt;
    std::string base = std::string(kAppOrigin) + "/";
    // GLib wants a terminated string, which a string_view does not promise.
    std::string relative(url);
    GError* error = nullptr;
    std::unique_ptr<char, decltype(&g_free)> resolved(
        g_uri_resolve_relative(base.c_str(), relative.c_str(), G_URI_FLAGS_ENCODED, &error), &g_free);
    if (!resolved) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::unique_ptr<GUri, decltype(&g_uri_unref)> parsed(g_uri_parse(resolved.get(), G_URI_FLAGS_ENCODED, &error),
                                                        &g_uri_unref);
    if (!parsed) {
        g_clear_error(&error);
        return std::nullopt;
    }
    const char* scheme = g_uri_get_scheme(parsed.get());
    const char* host = g_uri_get_host(parsed.get());
    // An absolute url, or one starting with "//", brings its own host and overrides the base, so
    // each part is compared after resolving. GLib gives port -1 when none is named.
    if (!scheme || std::string_view(scheme) != "quillmere" || !host || std::string_view(host) != "localhost" ||
        g_uri_get_port(parsed.get()) != -1 || g_uri_get_userinfo(parsed.get()))
        return std::nullopt;
    return std::string(resolved.get());
}

}  // namespace qm::host
