#include "host/builder.hpp"

#include <gtk/gtk.h>

#include <string>
#include <thread>
#include <vector>

#include "host/gtk_host.hpp"
#include "host/software_gl.hpp"
#include "platform/pty/pty_command.hpp"

namespace qm::host {
namespace {

// Settings the web process reads from its environment, which it inherits from
// us. Each is set only when the user has not set it, and only for the web
// process: the shells in the panes get the user's value or none.
struct WebProcessSetting {
    const char* name;
    std::string value;  // empty: leave the engine's own default
};

// The script engine sizes the garbage it lets pile up between collections by
// the machine's memory: on a machine of 20 GB it collects about every 300 MB
// allocated, and drawing a flood of terminal output allocates that much every
// second or two, all of it resident until then. Told that the machine has
// 512 MiB, it collects every few tens of MB, at little cost.
constexpr const char* kScriptEngineRamName = "JSC_forceRAMSize";
constexpr const char* kScriptEngineRam = "536870912";

// Without a graphics card, every frame of the page is drawn by Mesa's software
// rasterizer, which starts a thread per processor. Measured on 8 processors
// during a 64 MiB cat: 8 threads spent 15–22 s of processor time per 4 s of
// flood, crowding out the page's own thread and the pane's reader, and the cat
// ran a quarter slower than with 3 threads, which spent half that. Fewer than 2
// threads made it slower again on 2 processors, where 2 is the default anyway.
// With a graphics card the variable is not read.
constexpr const char* kSoftwareRasterThreadsName = "LP_NUM_THREADS";
constexpr unsigned kSoftwareRasterThreads = 3;

// Where GL runs in software, the web engine still draws each page as layers it
// composites with GL, every frame again whole, and hands the result to the
// display. Measured under Xvfb (two panes, keys typed into one): composited, a
// key's glyph showed 25 ms after the key at 1024x680 and 105 ms at 1600x1200,
// beside a flooding pane 57 and 262 ms; painted straight into the window, 15
// and 15 ms, beside the flood 49 and 92 ms. The terminals then draw with the
// widget's DOM rows, the page's choice where GL runs in software anyway.
// (The per-view setting for it crashes a second view that shares the web
// process; the engine's environment switch does not.) Whether GL runs in
// software is asked of the display GTK has opened, so it is set just after GTK
// starts, before the engine's first object reads it.
constexpr const char* kNoCompositingName = "WEBKIT_DISABLE_COMPOSITING_MODE";

void set_for_web_process(const WebProcessSetting& setting) {
    if (setting.value.empty() || g_getenv(setting.name)) return;
    g_setenv(setting.name, setting.value.c_str(), TRUE);
    platform::PtyCommand::keep_from_programs(setting.name);
}

std::vector<WebProcessSetting> web_process_settings() {
    unsigned processors = std::thread::hardware_concurrency();
    return {
        {kScriptEngineRamName, kScriptEngineRam},
        {kSoftwareRasterThreadsName,
         processors > kSoftwareRasterThreads ? std::to_string(kSoftwareRasterThreads) : std::string()},
    };
}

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
    for (const WebProcessSetting& setting : web_process_settings()) set_for_web_process(setting);
    if (!gtk_init_check(nullptr, nullptr)) return std::string("failed to initialise the windowing runtime: cannot open display");
    // GTK has started no thread of its own by now (on X11 it opens the display
    // on this one), so the environment can still be changed safely.
    set_for_web_process({kNoCompositingName, gl_runs_in_software(gdk_display_get_default()) ? "1" : ""});
    g_set_prgname("quillmere");
    g_set_application_name(context.config.product_name.c_str());

    auto host = std::make_unique<GtkHost>(std::move(states_), std::move(plugins_), std::move(window_hook_),
                                          std::move(invoke_), std::move(context), options);
    std::string error;
    if (!host->init(error)) return error;
    return std::unique_ptr<App>(std::move(host));
}

}  // namespace qm::host
