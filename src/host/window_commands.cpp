// plugin:window|*: finding, closing, destroying and focusing windows, and what
// GTK can say about a window in one call.
#include "common/json_string.hpp"
#include "common/json_writer.hpp"
#include "host/host_commands.hpp"

namespace qm::host {
namespace {

// The bare word is already a complete JSON value, so the result can go to resolve as it is.
std::string json_bool(bool b) { return b ? "true" : "false"; }

GtkWindow* gtk_window(HostWindow& w) { return GTK_WINDOW(w.window); }

// Sizes and positions go to pages in device pixels, as the page's own
// devicePixelRatio would scale them.
std::string physical_size(HostWindow& w, int width, int height) {
    // GTK 3 scale factors are whole numbers, so the products are exact: 800 by 600 at scale 2
    // becomes 1600 by 1200.
    int scale = gtk_widget_get_scale_factor(w.window);
    JsonWriter out;
    out.begin_object().key("width").value(width * scale).key("height").value(height * scale).end_object();
    return out.take();
}

// The scale is that of `w` even where the point is not the window's own, as with the pointer in
// cursor_position.
std::string physical_position(HostWindow& w, int x, int y) {
    int scale = gtk_widget_get_scale_factor(w.window);
    JsonWriter out;
    out.begin_object().key("x").value(x * scale).key("y").value(y * scale).end_object();
    return out.take();
}

// A window that is not realized has no GdkWindow yet; it answers false to any state instead of
// handing GDK a null.
bool has_state(HostWindow& w, GdkWindowState state) {
    GdkWindow* gw = gtk_widget_get_window(w.window);
    return gw && (gdk_window_get_state(gw) & state) != 0;
}

// Each command acts on the window named by "label", or on the calling window.
template <class F>
void on_target(HostCall& c, F f) {
    // Runs `f` before returning, so the commands' lambdas may capture `c` by reference. Without a
    // target `f` is not run, which is why no command below checks its window for null.
    if (HostWindow* w = c.target()) f(*w);
}

// Answers with bare labels, such as ["main","second"], where get_all_webviews answers with
// objects.
void get_all_windows(HostCall& c) {
    JsonWriter out;
    out.begin_array();
    for (HostWindow* w : c.host.windows()) out.value(w->label);
    out.end_array();
    c.resolve(out.take());
}

void close(HostCall& c) {
    on_target(c, [&](HostWindow& w) {
        // Answered first: the close request may end the calling window itself.
        c.resolve("null");
        c.host.request_close(w);
    });
}

// Answers before asking for the end of the window, as close does: the target may be the caller
// itself.
void destroy(HostCall& c) {
    on_target(c, [&](HostWindow& w) {
        c.resolve("null");
        c.host.destroy_soon(w);
    });
}

void set_focus(HostCall& c) {
    on_target(c, [&](HostWindow& w) {
        // Presenting also shows a hidden window and restores a minimized one. The window manager
        // has the last word on focus, so the answer means that it was asked for, not that it was
        // gained.
        gtk_window_present(gtk_window(w));
        c.resolve("null");
    });
}

void title(HostCall& c) {
    on_target(c, [&](HostWindow& w) {
        // GTK gives null for a window whose title was never set; the page then gets an empty JSON
        // string.
        const char* t = gtk_window_get_title(gtk_window(w));
        c.resolve(json_string(t ? t : ""));
    });
}

// Leaves out the frame drawn by the window manager, which outer_size takes in.
void inner_size(HostCall& c) {
    on_target(c, [&](HostWindow& w) {
        int width = 0, height = 0;
        gtk_window_get_size(gtk_window(w), &width, &height);
        c.resolve(physical_size(w, width, height));
    });
}

void outer_size(HostCall& c) {
    on_target(c, [&](HostWindow& w) {
        // Zeroed first, so that a window without a GdkWindow answers 0 by 0 rather than garbage.
        GdkRectangle frame{};
        if (GdkWindow* gw = gtk_widget_get_window(w.window)) gdk_window_get_frame_extents(gw, &frame);
        c.resolve(physical_size(w, frame.width, frame.height));
    });
}

// The origin is the top left corner of the window's content in screen coordinates; before the
// window is realized the answer stays 0, 0.
void inner_position(HostCall& c) {
    on_target(c, [&](HostWindow& w) {
        int x = 0, y = 0;
        if (GdkWindow* gw = gtk_widget_get_window(w.window)) gdk_window_get_origin(gw, &x, &y);
        c.resolve(physical_position(w, x, y));
    });
}

// With GTK's default gravity this is the corner of the window manager's frame, so it differs from
// inner_position by the border and title bar.
void outer_position(HostCall& c) {
    on_target(c, [&](HostWindow& w) {
        int x = 0, y = 0;
        gtk_window_get_position(gtk_window(w), &x, &y);
        c.resolve(physical_position(w, x, y));
    });
}

void cursor_position(HostCall& c) {
    on_target(c, [&](HostWindow& w) {
        int x = 0, y = 0;
        // A display may have no seat, and a seat no pointer (touch only, say). Either way the
        // position stays 0, 0 and the call is still answered.
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w.window));
        if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
            gdk_device_get_position(pointer, nullptr, &x, &y);
        c.resolve(physical_position(w, x, y));
    });
}

void scale_factor(HostCall& c) {
    on_target(c, [&](HostWindow& w) { c.resolve(std::to_string(gtk_widget_get_scale_factor(w.window))); });
}

// Being maximized is tested first, so a window that has since been made unresizable can still be
// restored. One that is neither maximized nor resizable is left alone, and the page gets the same
// "null".
void internal_toggle_maximize(HostCall& c) {
    on_target(c, [&](HostWindow& w) {
        if (gtk_window_is_maximized(gtk_window(w))) {
            gtk_window_unmaximize(gtk_window(w));
        } else if (gtk_window_get_resizable(gtk_window(w))) {
            gtk_window_maximize(gtk_window(w));
        }
        c.resolve("null");
    });
}

void theme(HostCall& c) {
    on_target(c, [&](HostWindow& w) {
        GtkSettings* settings = gtk_widget_get_settings(w.window);
        gboolean prefer_dark = FALSE;
        char* name = nullptr;
        // g_object_get hands out a copy of the theme name, to be freed below, and may leave it
        // null; the closing nullptr ends its argument list.
        g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
        // Either source is enough: the preference flag, or a theme name with a dark ending, such
        // as "Adwaita-dark".
        bool dark = prefer_dark || (name && g_str_has_suffix(name, "-dark")) || (name && g_str_has_suffix(name, ":dark"));
        g_free(name);
        c.resolve(dark ? "\"dark\"" : "\"light\"");
    });
}

// The yes/no questions about a window: one GTK getter each.
template <bool (*Query)(HostWindow&)>
void query(HostCall& c) {
    // Query is a template argument, so each instance is a plain function of the one shape kRoutes
    // can hold, with nothing captured.
    on_target(c, [&](HostWindow& w) { c.resolve(json_bool(Query(w))); });
}

bool always_on_top(HostWindow& w) { return has_state(w, GDK_WINDOW_STATE_ABOVE); }
bool closable(HostWindow& w) { return gtk_window_get_deletable(gtk_window(w)); }
bool decorated(HostWindow& w) { return gtk_window_get_decorated(gtk_window(w)); }
bool enabled(HostWindow& w) { return gtk_widget_get_sensitive(w.window); }
// True while the keyboard focus is inside this very window, not merely in another window of the
// application.
bool focused(HostWindow& w) { return gtk_window_has_toplevel_focus(gtk_window(w)); }
bool fullscreen(HostWindow& w) { return has_state(w, GDK_WINDOW_STATE_FULLSCREEN); }
// GTK maximises only a window the user may resize.
bool resizable(HostWindow& w) { return gtk_window_get_resizable(gtk_window(w)); }
bool maximized(HostWindow& w) { return gtk_window_is_maximized(gtk_window(w)); }
// Judged by the type hint: a normal window answers yes, a dialog or utility window no.
bool minimizable(HostWindow& w) { return gtk_window_get_type_hint(gtk_window(w)) == GDK_WINDOW_TYPE_HINT_NORMAL; }
bool minimized(HostWindow& w) { return has_state(w, GDK_WINDOW_STATE_ICONIFIED); }
// Tells whether the window is shown, not whether it can be seen: a minimized or covered one still
// answers true.
bool visible(HostWindow& w) { return gtk_widget_is_visible(w.window); }

// Monitors, and the activity and scene of mobile systems, are not served here
// (a null route answers "not supported on this platform").
constexpr HostRoute kRoutes[] = {
    {"plugin:window|activity_name", nullptr},
    {"plugin:window|available_monitors", nullptr},
    {"plugin:window|close", &close},
    {"plugin:window|current_monitor", nullptr},
    {"plugin:window|cursor_position", &cursor_position},
    {"plugin:window|destroy", &destroy},
    {"plugin:window|get_all_windows", &get_all_windows},
    {"plugin:window|inner_position", &inner_position},
    {"plugin:window|inner_size", &inner_size},
    {"plugin:window|internal_toggle_maximize", &internal_toggle_maximize},
    {"plugin:window|is_always_on_top", &query<always_on_top>},
    {"plugin:window|is_closable", &query<closable>},
    {"plugin:window|is_decorated", &query<decorated>},
    {"plugin:window|is_enabled", &query<enabled>},
    {"plugin:window|is_focused", &query<focused>},
    {"plugin:window|is_fullscreen", &query<fullscreen>},
    {"plugin:window|is_maximizable", &query<resizable>},
    {"plugin:window|is_maximized", &query<maximized>},
    {"plugin:window|is_minimizable", &query<minimizable>},
    {"plugin:window|is_minimized", &query<minimized>},
    {"plugin:window|is_resizable", &query<resizable>},
    {"plugin:window|is_visible", &query<visible>},
    {"plugin:window|monitor_from_point", nullptr},
    {"plugin:window|outer_position", &outer_position},
    {"plugin:window|outer_size", &outer_size},
    {"plugin:window|primary_monitor", nullptr},
    {"plugin:window|scale_factor", &scale_factor},
    {"plugin:window|scene_identifier", nullptr},
    {"plugin:window|set_focus", &set_focus},
    {"plugin:window|theme", &theme},
    {"plugin:window|title", &title},
};

}  // namespace

// Hands out a view of the static table, not a copy; nothing has to be kept alive by the caller.
std::span<const HostRoute> window_routes() { return kRoutes; }

}  // namespace qm::host
