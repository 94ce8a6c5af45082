/*
 * Declares what the application's windows may do and resolves it into the host's grant table.
 * capabilities builds the list, build_grants resolves it, and an error text from the host becomes
 * a ContextError.
 */
#include "app/grants.hpp"

#include "app/app_context.hpp"

namespace qm::app {
namespace {

// The default sets of the host's core plug-ins, in the order the core default
// set lists them.
const char* const kCoreDefaults[] = {
    "core:path:default",  "core:event:default", "core:window:default",
    "core:webview:default", "core:app:default", "core:image:default",
    "core:resources:default", "core:menu:default", "core:tray:default",
};

// The extra permissions follow the core defaults, so each capability lists only what it adds.
std::vector<std::string> with_defaults(std::initializer_list<const char*> extra) {
    std::vector<std::string> out(std::begin(kCoreDefaults), std::end(kCoreDefaults));
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

}  // namespace

// A label such as "detached-1" fits the patterns of both entries, "main" only those of the first.
std::vector<host::Capability> capabilities() {
    return {
        host::Capability{
            "page-windows",
            {"main", "qm-win-*", "detached-*"},
            with_defaults({"core:window:allow-close", "core:window:allow-destroy",
                           "core:webview:allow-create-webview-window", "dialog:allow-confirm",
                           "selection:allow-read-primary", "selection:allow-write-primary"}),
            true,
        },
        host::Capability{
            "detached-windows",
            {"detached-*"},
            with_defaults({"core:window:allow-close", "core:window:allow-set-focus"}),
            true,
        },
    };
}

host::GrantTable build_grants() {
    auto caps = capabilities();
    auto resolved = host::resolve_grants(caps);
    if (auto* error = std::get_if<std::string>(&resolved)) throw ContextError(*error);
    // std::get yields a reference into the local variant, so the move is what avoids copying the
    // table.
    return std::move(std::get<host::GrantTable>(resolved));
}

}  // namespace qm::app
