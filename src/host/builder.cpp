#include "host/builder.hpp"

#include <gtk/gtk.h>

#include "host/gtk_host.hpp"

namespace qm::host {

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
