#pragma once
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json_value.hpp"
#include "port/app_handle.hpp"
#include "host/context.hpp"
#include "host/request.hpp"
#include "host/window_event.hpp"

namespace qm::host {

// A page's call of a plug-in's command ("plugin:<name>|<command>"), already
// granted to the calling window. Main thread.
struct PluginRequest {
    std::string_view command;
    const JsonValue& args;
    const std::string& window_label;
    Responder& responder;
};

// A plug-in adds host services; it is initialised while the application is built.
class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string name() const = 0;
    // Returns an error text when the plug-in cannot start.
    virtual std::optional<std::string> initialize(port::AppHandle&) { return std::nullopt; }
    // The commands pages may call, without the "plugin:<name>|" prefix.
    virtual std::span<const std::string_view> commands() const { return {}; }
    // Answers one of commands().
    virtual void handle(port::AppHandle&, PluginRequest&) {}
};

// Takes a page's command request on the main thread; returns false when it does
// not know the name, and the request goes back unanswered.
using InvokeHandler = std::function<bool(port::AppHandle&, Request&)>;

struct HostOptions {
    bool automation = false;  // WebDriver control, only from an explicit flag
};

class App {
public:
    virtual ~App() = default;
    virtual port::AppHandle& handle() = 0;
    // Runs the event loop; the process ends inside it when the last window is gone.
    [[noreturn]] virtual void run() = 0;
};

class Builder {
public:
    Builder();
    ~Builder();

    Builder& plugin(std::unique_ptr<Plugin> p);
    template <class T>
    Builder& manage(std::unique_ptr<T> value) {
        states_->manage(std::move(value));
        return *this;
    }
    Builder& on_window_event(WindowEventHook hook);
    Builder& invoke_handler(InvokeHandler handler);

    // Builds the windowing runtime, the web context and the plug-ins. Gives the
    // application, or the error text when it cannot be built.
    std::variant<std::unique_ptr<App>, std::string> build(AppContext context, const HostOptions& options);

private:
    std::unique_ptr<port::StateRegistry> states_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    WindowEventHook window_hook_;
    InvokeHandler invoke_;
};

// The native-dialog plug-in: the yes/no question and the open-file dialog.
std::unique_ptr<Plugin> dialog_plugin();
// The primary-selection plug-in: a pane's selection out, a middle click's paste in.
std::unique_ptr<Plugin> selection_plugin();

}  // namespace qm::host
