#include "host/builder.hpp"

#include <gtk/gtk.h>

#include "host/gtk_host.hpp"
#include "platform/pty/pty_command.hpp"

namespace qm::host {
namespace {

// The web process's script engine sizes the garbage it lets pile up between
// collections by the machine's memory: on a machine of 20 GB it collects about
// every 300 MB allocated, and drawing a flood of terminal output allocates that
// much every second or two, all of it resident until then. Told that the
// machine has 512 MiB, it collects every few tens of MB, at little cost. The web
// process inherits the variable from us; a value the user set stays.
constexpr const char* kScriptEngineRamName = "JSC_forceRAMSize";
constexpr const char* kScriptEngineRam = "536870912";

}  // namespace

Builder::Builder() : states_(std::make_unique<port::StateRegistry>()) {}
Builder::~Builder() = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> p) {
    plugins_.push_back(std::move(p));
    return *this;
}

Builder& Builder::on_window_event(WindowEventHook hook) {
    window_hook_ = std::move(hook);
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    invoke_ = std::move(handler);
    return *this;
}

std::variant<std::unique_ptr<App>, std::string> Builder::build(AppContext context, const HostOptions& options) {
    // Before GTK starts threads of its own that might read the environment.
    // Only for the web process: the shells in the panes get the user's value or none.
    if (!g_getenv(kScriptEngineRamName)) {
        g_setenv(kScriptEngineRamName, kScriptEngineRam, TRUE);
        platform::PtyCommand::keep_from_programs(kScriptEngineRamName);
    }
    if (!gtk_init_check(nullptr, nullptr)) return std::string("failed to initialise the windowing runtime: cannot open display");
    g_set_prgname("quillmere");
    g_set_application_name(context.config.product_name.c_str());

    auto host = std::make_unique<GtkHost>(std::move(states_), std::move(plugins_), std::move(window_hook_),
                                          std::move(invoke_), std::move(context), options);
    std::string error;
    if (!host->init(error)) return error;
    return std::unique_ptr<App>(std::move(host));
}

}  // namespace qm::host
