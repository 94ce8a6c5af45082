#pragma once
// Internal to the host: the application over GTK3 and WebKitGTK.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "host/builder.hpp"
#include "host/event_hub.hpp"
#include "host/key_hold.hpp"
#include "host/main_queue.hpp"
#include "host/view_pipe.hpp"

namespace qm {
class JsonValue;
}

namespace qm::host {

struct HostWindow {
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    std::shared_ptr<ViewPipe> pipe;
    // The last geometry the window system reported, to tell a move from a resize.
    int x = 0, y = 0, width = 0, height = 0;
    bool configured = false;
    // Keys typed before the page could take them.
    std::unique_ptr<KeyHold> keys;
    // When the window last loaded its page again after its web process ended.
    std::optional<std::chrono::steady_clock::time_point> last_recovery;
};

// The event a page listens for to take part in its window's close request. The
// "host://" names are the host's own: pages may listen for them, never emit them.
inline constexpr const char* kCloseRequestedEvent = "host://close-requested";

class GtkHost final : public App, public port::AppHandle {
public:
    GtkHost(std::unique_ptr<port::StateRegistry> states, std::vector<std::unique_ptr<Plugin>> plugins,
            WindowEventHook hook, InvokeHandler invoke, AppContext context, HostOptions options);
    ~GtkHost() override;

    // Sets up the web context; false (with `error`) when the runtime cannot start.
    bool init(std::string& error);

    port::AppHandle& handle() override { return *this; }
    [[noreturn]] void run() override;
    port::StateRegistry& states() override { return *states_; }
    bool emit(std::string_view event, std::string payload_json) override;
    bool emit_to(std::string_view label, std::string_view event, std::string payload_json) override;
    port::ListenerId listen(std::string event, port::EventCallback callback) override;
    void unlisten(port::ListenerId id) override;
    port::DialogService* dialogs() override;

    // Main thread only, from here on.

    // Creates a window with its webview and loads its page.
    HostWindow* create_window(const WindowConfig& config);
    HostWindow* find_window(std::string_view label);
    // The windows, ordered by label.
    std::vector<HostWindow*> windows();
    // The window's close request, as from its close button: the page may veto it
    // through its close-request listener; a window whose page has none (or whose
    // web process is gone) is destroyed at once.
    void request_close(HostWindow& window);
    // Destroys the window from the main loop, once the request that asked for it
    // has been answered; its page's close-request listener does not run.
    void destroy_soon(HostWindow& window);

    const AppContext& context() const { return context_; }
    MainQueue& main_queue() { return main_; }
    EventHub& events() { return events_; }

private:
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    void open_messages(WebKitURISchemeRequest* request);
    static void on_window_destroy(GtkWidget* widget, gpointer self);
    static void on_automation_started(WebKitWebContext* ctx, WebKitAutomationSession* session, gpointer self);
    static WebKitWebView* on_automation_create_view(WebKitAutomationSession* session, gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);

    static gboolean on_script_message(WebKitUserContentManager* content, JSCValue* message,
                                      WebKitScriptMessageReply* reply, gpointer self);
    // A request whose bulk text comes as the body of a POST to kBulkRequestPath.
    void on_bulk_request(WebKitURISchemeRequest* request);
    static void on_ack_message(WebKitUserContentManager* content, WebKitJavascriptResult* message, gpointer self);
    static void on_keys_message(WebKitUserContentManager* content, WebKitJavascriptResult* message, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer self);
    static gboolean on_delete_event(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_focus_event(GtkWidget* widget, GdkEventFocus* event, gpointer self);
    static gboolean on_configure_event(GtkWidget* widget, GdkEventConfigure* event, gpointer self);

    void window_destroyed(GtkWidget* widget);
    HostWindow* window_of(WebKitUserContentManager* content);
    HostWindow* window_of(WebKitWebView* view);
    HostWindow* window_of(GtkWidget* toplevel);
    // A page's request: an own command goes to the dispatch, "plugin:…" to the host.
    void handle_request(HostWindow& window, std::string cmd, std::string args, std::vector<std::string> attachments,
                        Responder responder);
    void handle_host_command(HostWindow& window, const std::string& cmd, const JsonValue& args,
                             Responder& responder);
    bool handle_plugin_command(HostWindow& window, const std::string& cmd, const JsonValue& args,
                               Responder& responder);
    void fire(const std::string& label, WindowEventKind kind);
    [[noreturn]] void finish();

    std::unique_ptr<port::StateRegistry> states_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    WindowEventHook hook_;
    InvokeHandler invoke_;
    AppContext context_;
    HostOptions options_;

    WebKitWebsiteDataManager* data_manager_ = nullptr;
    WebKitWebContext* web_context_ = nullptr;
    WebKitWebView* first_view_ = nullptr;
    GdkPixbuf* icon_ = nullptr;
    std::map<std::string, std::unique_ptr<HostWindow>, std::less<>> windows_;
    MainQueue main_;
    EventHub events_;
    bool automation_view_given_ = false;
};

// The path a page asks for its channel message stream at, naming the stream
// (`?stream=<name>`); the answer comes once the page reader has the stream.
inline constexpr const char* kMessagesPath = "/__qm/messages";
// Whether the view shows one of the application's own pages (is_app_url), the
// only senders of requests and readers of the message stream the host accepts.
bool is_app_page(WebKitWebView* view);

// Where the page client posts a request with bulk text; the command's name follows.
inline constexpr std::string_view kBulkRequestPath = "/__qm/invoke/";

}  // namespace qm::host
