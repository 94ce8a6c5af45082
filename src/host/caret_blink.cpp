#include "host/caret_blink.hpp"

#include <initializer_list>

namespace qm::host {

namespace {

// A blink this slow is no blink: the caret stays lit. The engine takes "no
// blinking" (gtk-cursor-blink off) for an interval of zero and then redraws
// its caret without pause, at more cost than blinking (measured: the web
// process busy 4 % of a core); a long interval leaves it a single timer.
constexpr gint kStillBlinkTimeMs = 24 * 60 * 60 * 1000;

// The process's one state: GTK's settings are per process too.
struct CaretBlink {
    guint timer = 0;
    gint user_blink_time_ms = 0;  // 0: the blink runs at the user's pace
};

CaretBlink& state() {
    static CaretBlink blink;
    return blink;
}

gboolean stop_blinking(gpointer) {
    CaretBlink& blink = state();
    blink.timer = 0;
    GtkSettings* settings = gtk_settings_get_default();
    gint time_ms = 0;
    g_object_get(settings, "gtk-cursor-blink-time", &time_ms, nullptr);
    if (time_ms != kStillBlinkTimeMs) {
        blink.user_blink_time_ms = time_ms;
        g_object_set(settings, "gtk-cursor-blink-time", kStillBlinkTimeMs, nullptr);
    }
    return G_SOURCE_REMOVE;
}

void restart_blinking() {
    CaretBlink& blink = state();
    GtkSettings* settings = gtk_settings_get_default();
    if (blink.user_blink_time_ms != 0) {
        g_object_set(settings, "gtk-cursor-blink-time", blink.user_blink_time_ms, nullptr);
        blink.user_blink_time_ms = 0;
    }
    gint timeout_s = 0;
    g_object_get(settings, "gtk-cursor-blink-timeout", &timeout_s, nullptr);
    if (blink.timer != 0) g_source_remove(blink.timer);
    blink.timer = 0;
    // G_MAXINT is GTK's "never".
    if (timeout_s > 0 && timeout_s < G_MAXINT)
        blink.timer = g_timeout_add_seconds(static_cast<guint>(timeout_s), stop_blinking, nullptr);
}

gboolean on_activity(GtkWidget*, GdkEvent*, gpointer) {
    restart_blinking();
    return FALSE;  // the event goes on as before
}

}  // namespace

void follow_caret_blink_timeout(GtkWidget* window) {
    for (const char* signal : {"key-press-event", "button-press-event", "focus-in-event"})
        g_signal_connect(window, signal, G_CALLBACK(on_activity), nullptr);
    restart_blinking();
}

}  // namespace qm::host
