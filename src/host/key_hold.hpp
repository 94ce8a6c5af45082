#pragma once
// Keys typed into a new window before its page can take them. A window appears
// at once, while its page is still loading and has no terminal with the focus:
// WebKit would hand those keys to an empty document or to the page's body, and
// they would be lost. The window keeps them, in order, until its page says it
// is ready for keys (or a time limit passes, so a page that never says so
// still gets what is typed later), then passes them on as if typed just now.
#include <gtk/gtk.h>

#include <vector>

namespace qm::host {

class KeyHold {
public:
    explicit KeyHold(GtkWidget* window);
    ~KeyHold();
    KeyHold(const KeyHold&) = delete;
    KeyHold& operator=(const KeyHold&) = delete;

    // Passes the kept keys on, in order; from then on keys go straight through.
    void release();

private:
    static gboolean on_key(GtkWidget* widget, GdkEventKey* event, gpointer self);
    static gboolean on_limit(gpointer self);

    GtkWidget* window_;
    std::vector<GdkEvent*> kept_;
    guint limit_ = 0;
    bool holding_ = true;
};

}  // namespace qm::host
