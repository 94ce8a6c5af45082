#include "host/key_hold.hpp"

#include <cstddef>

namespace qm::host {
namespace {

// How many key events a window keeps at most; later ones are dropped.
constexpr std::size_t kMaxEvents = 4096;
// How long a window keeps keys for a page that never says it is ready; a
// program starting on a busy machine may take many seconds.
constexpr guint kLimitMs = 30'000;

}  // namespace

KeyHold::KeyHold(GtkWidget* window) : window_(window) {
    // Ahead of the window's own handler, which passes keys to the web view.
    g_signal_connect(window_, "key-press-event", G_CALLBACK(&KeyHold::on_key), this);
    g_signal_connect(window_, "key-release-event", G_CALLBACK(&KeyHold::on_key), this);
    limit_ = g_timeout_add(kLimitMs, &KeyHold::on_limit, this);
}

KeyHold::~KeyHold() {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (limit_ != 0) g_source_remove(limit_);
    for (GdkEvent* e : kept_) gdk_event_free(e);
}

gboolean KeyHold::on_key(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* hold = static_cast<KeyHold*>(self);
    if (!hold->holding_) return FALSE;
    if (hold->kept_.size() < kMaxEvents) hold->kept_.push_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
    return TRUE;
}

gboolean KeyHold::on_limit(gpointer self) {
    auto* hold = static_cast<KeyHold*>(self);
    hold->limit_ = 0;
    hold->release();
    return G_SOURCE_REMOVE;
}

void KeyHold::release() {
    if (!holding_) return;
    holding_ = false;
    if (limit_ != 0) {
        g_source_remove(limit_);
        limit_ = 0;
    }
    // Taken out first: a key handler may end the window, and this with it.
    std::vector<GdkEvent*> kept;
    kept.swap(kept_);
    GtkWidget* window = window_;
    g_object_ref(window);
    for (GdkEvent* e : kept) {
        if (!gtk_widget_in_destruction(window)) gtk_widget_event(window, e);
        gdk_event_free(e);
    }
    g_object_unref(window);
}

}  // namespace qm::host
