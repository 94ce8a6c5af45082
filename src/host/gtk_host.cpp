#include "host/gtk_host.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "common/json_string.hpp"
#include "host/app_origin.hpp"
#include "host/caret_blink.hpp"
#include "host/software_gl.hpp"
#include "host/webview_link.hpp"
#include "host/window_options.hpp"
#include "platform/known_folders.hpp"

namespace qm::host {
namespace {

constexpr const char* kScheme = "quillmere";

// How long the loop keeps running after the last window is gone, so WebKit can
// hand the page's last local-storage write to its storage process.
constexpr guint kExitGraceMs = 250;

// A window whose web process ends within this time of its last recovery waits
// kRecoveryPauseMs before it loads its page again.
constexpr std::chrono::seconds kRecoveryQuiet{10};
constexpr guint kRecoveryPauseMs = 1000;

void refuse_request(WebKitURISchemeRequest* request, const char* why) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, why);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// The stream's name in a request for the message stream (its query's `stream`).
std::string stream_token_of(const char* uri) {
    std::string token;
    GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_ENCODED_QUERY, nullptr) : nullptr;
    const char* query = parsed ? g_uri_get_query(parsed) : nullptr;
    if (GHashTable* params = query ? g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr) : nullptr) {
        if (auto* value = static_cast<const char*>(g_hash_table_lookup(params, "stream"))) token = value;
        g_hash_table_unref(params);
    }
    if (parsed) g_uri_unref(parsed);
    return token;
}

}  // namespace

GtkHost::GtkHost(std::unique_ptr<port::StateRegistry> states, std::vector<std::unique_ptr<Plugin>> plugins,
                 WindowEventHook hook, InvokeHandler invoke, AppContext context, HostOptions options)
    : states_(std::move(states)),
      plugins_(std::move(plugins)),
      hook_(std::move(hook)),
      invoke_(std::move(invoke)),
      context_(std::move(context)),
      options_(options) {}

GtkHost::~GtkHost() = default;

bool GtkHost::init(std::string& error) {
    const std::string& id = context_.config.identifier;
    auto data = platform::xdg_data_home();
    auto cache = platform::xdg_cache_home();
    if (!data || !cache) {
        error = "no folder for the browser data: neither $HOME nor a passwd entry names a home folder";
        return false;
    }
    std::string data_dir = *data + "/" + id;
    std::string cache_dir = *cache + "/" + id;
    data_manager_ = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                                    cache_dir.c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(data_manager_);
    webkit_web_context_register_uri_scheme(web_context_, kScheme, &GtkHost::on_scheme_request, this, nullptr);
    // Before any web process starts: each reads its pages' message streams
    // with the page reader (src/page_reader/page_reader.cpp).
    webkit_web_context_set_web_extensions_directory(web_context_, QM_PAGE_READER_DIR);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    if (options_.automation) {
        webkit_web_context_set_automation_allowed(web_context_, TRUE);
        g_signal_connect(web_context_, "automation-started", G_CALLBACK(&GtkHost::on_automation_started), this);
    }

    const Icon& icon = context_.default_window_icon;
    if (!icon.rgba.empty()) {
        icon_ = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                         icon.width * 4, nullptr, nullptr);
    }

    for (auto& plugin : plugins_) {
        if (auto failure = plugin->initialize(*this)) {
            error = "plugin " + plugin->name() + " failed to initialize: " + *failure;
            return false;
        }
    }
    return true;
}

void GtkHost::run() {
    for (const WindowConfig& w : context_.config.windows)
        if (w.create) create_window(w);
    gtk_main();
    finish();
}

void GtkHost::finish() {
    // The loop has ended because no window is left. Give WebKit its grace, then
    // end without running static destructors: nothing of ours needs them.
    guint timer = g_timeout_add(kExitGraceMs, [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }, nullptr);
    (void)timer;
    gtk_main();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

HostWindow* GtkHost::create_window(const WindowConfig& config) {
    auto hw = std::make_unique<HostWindow>();
    hw->label = config.label;

    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // A group of its own: a modal question in one window holds only that window.
    GtkWindowGroup* group = gtk_window_group_new();
    gtk_window_group_add_window(group, GTK_WINDOW(win));
    g_object_unref(group);
    // The label as the window's role tells the windows apart from outside.
    gtk_window_set_role(GTK_WINDOW(win), config.label.c_str());
    gtk_window_set_title(GTK_WINDOW(win), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(win), config.width, config.height);
    gtk_window_set_resizable(GTK_WINDOW(win), config.resizable);
    GdkGeometry geometry{};
    int hints = 0;
    if (config.min_width || config.min_height) {
        geometry.min_width = config.min_width.value_or(0);
        geometry.min_height = config.min_height.value_or(0);
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
        geometry.max_width = config.max_width.value_or(G_MAXINT);
        geometry.max_height = config.max_height.value_or(G_MAXINT);
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints) gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &geometry, static_cast<GdkWindowHints>(hints));
    if (icon_) gtk_window_set_icon(GTK_WINDOW(win), icon_);

    // One content manager per view: it tells which window a script message came from.
    hw->content = webkit_user_content_manager_new();
    std::string script = "Object.defineProperty(window, '__qmWindowLabel', {value: " + json_string(config.label) +
                         ", writable: false, configurable: false});";
    // The page picks its terminals' renderer by it, and cannot find it out itself.
    script += "Object.defineProperty(window, '__qmSoftwareGL', {value: ";
    script += gl_runs_in_software(gtk_widget_get_display(win)) ? "true" : "false";
    script += ", writable: false, configurable: false});";
    WebKitUserScript* label_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(hw->content, label_script);
    webkit_user_script_unref(label_script);
    g_signal_connect(hw->content, "script-message-with-reply-received::qm", G_CALLBACK(&GtkHost::on_script_message),
                     this);
    webkit_user_content_manager_register_script_message_handler_with_reply(hw->content, "qm", nullptr);
    // The page's acknowledgements of byte messages it has finished with.
    g_signal_connect(hw->content, "script-message-received::qmAck", G_CALLBACK(&GtkHost::on_ack_message), this);
    webkit_user_content_manager_register_script_message_handler(hw->content, "qmAck");
    // The page's word that it can take keys.
    g_signal_connect(hw->content, "script-message-received::qmKeys", G_CALLBACK(&GtkHost::on_keys_message), this);
    webkit_user_content_manager_register_script_message_handler(hw->content, "qmKeys");

    // Windows after the first share its web process: much less memory, faster start.
    GObject* view_object =
        first_view_ ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_view_, "user-content-manager",
                                            hw->content, "is-controlled-by-automation", options_.automation, nullptr))
                    : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                            hw->content, "is-controlled-by-automation", options_.automation, nullptr));
    hw->view = WEBKIT_WEB_VIEW(view_object);
    if (!first_view_) first_view_ = hw->view;
    hw->pipe = std::make_shared<ViewPipe>(webview_link(main_));
    g_signal_connect(hw->view, "load-changed", G_CALLBACK(&GtkHost::on_load_changed), this);
    g_signal_connect(hw->view, "web-process-terminated", G_CALLBACK(&GtkHost::on_web_process_terminated), this);

    WebKitSettings* settings = webkit_web_view_get_settings(hw->view);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    g_signal_connect(hw->view, "decide-policy", G_CALLBACK(&GtkHost::on_decide_policy), this);
    // A page's window.close() ends its window.
    g_signal_connect(hw->view, "close", G_CALLBACK(+[](WebKitWebView* view, gpointer) {
        gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    }), this);

    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(hw->view));
    hw->window = win;
    g_signal_connect(win, "destroy", G_CALLBACK(&GtkHost::on_window_destroy), this);
    g_signal_connect(win, "delete-event", G_CALLBACK(&GtkHost::on_delete_event), this);
    g_signal_connect(win, "focus-in-event", G_CALLBACK(&GtkHost::on_focus_event), this);
    g_signal_connect(win, "focus-out-event", G_CALLBACK(&GtkHost::on_focus_event), this);
    g_signal_connect(win, "configure-event", G_CALLBACK(&GtkHost::on_configure_event), this);
    follow_caret_blink_timeout(win);

    std::string uri = resolve_page_url(config.url).value_or(std::string(kAppOrigin) + "/index.html");
    webkit_web_view_load_uri(hw->view, uri.c_str());
    hw->keys = std::make_unique<KeyHold>(win);
    gtk_widget_show_all(win);
    gtk_widget_grab_focus(GTK_WIDGET(hw->view));

    HostWindow* raw = hw.get();
    windows_[config.label] = std::move(hw);
    return raw;
}

void GtkHost::on_window_destroy(GtkWidget* widget, gpointer self) {
    static_cast<GtkHost*>(self)->window_destroyed(widget);
}

void GtkHost::window_destroyed(GtkWidget* widget) {
    std::string label;
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
        if (it->second->window == widget) {
            label = it->first;
            it->second->pipe->close();
            g_signal_handlers_disconnect_by_data(it->second->view, this);
            g_signal_handlers_disconnect_by_data(it->second->content, this);
            if (it->second->view == first_view_) first_view_ = nullptr;
            g_object_unref(it->second->content);
            windows_.erase(it);
            break;
        }
    }
    if (label.empty()) return;
    events_.drop_window(label);
    if (!first_view_ && !windows_.empty()) first_view_ = windows_.begin()->second->view;
    fire(label, WindowEventKind::Destroyed);
    if (windows_.empty()) gtk_main_quit();
}

HostWindow* GtkHost::window_of(WebKitUserContentManager* content) {
    for (auto& [label, w] : windows_)
        if (w->content == content) return w.get();
    return nullptr;
}

HostWindow* GtkHost::window_of(WebKitWebView* view) {
    for (auto& [label, w] : windows_)
        if (w->view == view) return w.get();
    return nullptr;
}

HostWindow* GtkHost::window_of(GtkWidget* toplevel) {
    for (auto& [label, w] : windows_)
        if (w->window == toplevel) return w.get();
    return nullptr;
}

HostWindow* GtkHost::find_window(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<HostWindow*> GtkHost::windows() {
    std::vector<HostWindow*> out;
    out.reserve(windows_.size());
    for (auto& [label, w] : windows_) out.push_back(w.get());
    return out;
}

void GtkHost::request_close(HostWindow& window) {
    std::string label = window.label;
    fire(label, WindowEventKind::CloseRequested);
    HostWindow* w = find_window(label);
    if (!w) return;
    // A page that listens decides: it destroys its window itself unless it vetoes.
    if (events_.has_page_listener(label, kCloseRequestedEvent)) {
        emit_to(label, kCloseRequestedEvent, "null");
    } else {
        destroy_soon(*w);
    }
}

void GtkHost::destroy_soon(HostWindow& window) {
    main_.post([this, widget = window.window] {
        // Only if it is still the same window: it may be gone, and its label reused.
        if (window_of(widget)) gtk_widget_destroy(widget);
    });
}

port::DialogService* GtkHost::dialogs() {
    for (auto& plugin : plugins_)
        if (auto* d = dynamic_cast<port::DialogService*>(plugin.get())) return d;
    return nullptr;
}

gboolean GtkHost::on_delete_event(GtkWidget* widget, GdkEvent*, gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    // The close button raises the same close request as a page's close call.
    if (HostWindow* w = host->window_of(widget)) host->request_close(*w);
    return TRUE;
}

gboolean GtkHost::on_focus_event(GtkWidget* widget, GdkEventFocus* event, gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    if (HostWindow* w = host->window_of(widget))
        host->fire(w->label, event->in ? WindowEventKind::Focused : WindowEventKind::Unfocused);
    return FALSE;
}

gboolean GtkHost::on_configure_event(GtkWidget* widget, GdkEventConfigure* event, gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    HostWindow* w = host->window_of(widget);
    if (!w) return FALSE;
    bool first = !w->configured;
    bool moved = first || event->x != w->x || event->y != w->y;
    bool resized = first || event->width != w->width || event->height != w->height;
    w->configured = true;
    w->x = event->x, w->y = event->y, w->width = event->width, w->height = event->height;
    std::string label = w->label;
    if (resized) host->fire(label, WindowEventKind::Resized);
    if (moved && host->find_window(label)) host->fire(label, WindowEventKind::Moved);
    return FALSE;
}

void GtkHost::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    HostWindow* w = host->window_of(view);
    if (!w) return;
    // The page is gone with its listeners (a close request now destroys the
    // window at once) and will acknowledge nothing: whatever waits for it is
    // let go, so the shells whose output it showed run on.
    w->pipe->new_page();
    host->events_.drop_window(w->label);
    // Whatever ended it (a crash, the memory limit, a kill), the window shows
    // its page again by itself; the new page takes its panes back. A page that
    // ends again soon after is given a pause first, so one that cannot start
    // does not spin.
    auto now = std::chrono::steady_clock::now();
    bool again = w->last_recovery && now - *w->last_recovery < kRecoveryQuiet;
    w->last_recovery = now;
    auto reload = [host, widget = w->window] {
        if (HostWindow* still = host->window_of(widget)) webkit_web_view_reload(still->view);
    };
    if (!again) return host->main_.post(reload);
    g_timeout_add_once(kRecoveryPauseMs, +[](gpointer data) {
        auto* task = static_cast<std::function<void()>*>(data);
        (*task)();
        delete task;
    }, new std::function<void()>(reload));
}

void GtkHost::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* host = static_cast<GtkHost*>(self);
    HostWindow* w = host->window_of(view);
    if (!w) return;
    // A new document: the old page's channels and listeners are gone with it.
    w->pipe->new_page();
    host->events_.drop_window(w->label);
}

void GtkHost::fire(const std::string& label, WindowEventKind kind) {
    if (hook_) hook_(*this, label, WindowEvent{kind});
}

void GtkHost::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (path && std::strcmp(path, kMessagesPath) == 0) {
        host->open_messages(request);
        return;
    }
    if (path && std::string_view(path).starts_with(kBulkRequestPath)) return host->on_bulk_request(request);
    Asset asset = host->context_.assets->resolve(path ? path : "");
    GInputStream* stream = g_memory_input_stream_new_from_data(asset.bytes.data(),
                                                               static_cast<gssize>(asset.bytes.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.bytes.size()));
    std::string mime(asset.mime_type);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    // Without the header as well, fetch() in the page sees no content type.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void GtkHost::open_messages(WebKitURISchemeRequest* request) {
    HostWindow* w = window_of(webkit_uri_scheme_request_get_web_view(request));
    // Channel messages go only to the application's own pages.
    if (!w || !is_app_page(w->view)) return refuse_request(request, "no message stream for this page");
    std::string token = stream_token_of(webkit_uri_scheme_request_get_uri(request));
    if (!is_stream_token(token)) return refuse_request(request, "no message stream: the request names no stream");
    auto pair = make_page_stream();
    if (!pair) return refuse_request(request, "no message stream: the system refused a socket pair");
    // Opened at once, in the order the page asks: a page loaded meanwhile asks
    // again and replaces it, so nothing meant for it goes to an older stream.
    w->pipe->open_stream(std::move(pair->stream));
    g_object_ref(request);
    hand_stream_to_page(w->view, token, pair->reader_fd, [request](const std::string& error) {
        if (error.empty()) {
            // The page learns that its stream is being read; the frames come
            // through the page reader, not in this body.
            GInputStream* empty = g_memory_input_stream_new();
            WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
            webkit_uri_scheme_response_set_status(response, 200, "OK");
            webkit_uri_scheme_response_set_content_type(response, "text/plain");
            webkit_uri_scheme_request_finish_with_response(request, response);
            g_object_unref(response);
            g_object_unref(empty);
        } else {
            // The page reports it and asks again.
            refuse_request(request, error.c_str());
        }
        g_object_unref(request);
    });
}

gboolean GtkHost::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            // Pages open windows through the host's window command only.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
            WebKitURIRequest* req = webkit_navigation_action_get_request(action);
            const char* uri = webkit_uri_request_get_uri(req);
            if (uri && (is_app_url(uri) || std::strcmp(uri, "about:blank") == 0)) return FALSE;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

void GtkHost::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "quillmere");
    const SemVer& v = host->context_.package_info.version;
    webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                        static_cast<guint64>(v.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkHost::on_automation_create_view), self);
}

WebKitWebView* GtkHost::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
    // The session's first browsing context is the window the program opened itself;
    // windows opened later appear to the driver on their own.
    auto* host = static_cast<GtkHost*>(self);
    auto it = host->windows_.find("main");
    if (it != host->windows_.end()) return it->second->view;
    return host->first_view_;
}

}  // namespace qm::host
