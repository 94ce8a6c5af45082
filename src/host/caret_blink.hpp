#pragma once
#include <gtk/gtk.h>

namespace qm::host {

// GTK stops a text cursor blinking gtk-cursor-blink-timeout seconds (10 by
// default) after the last key, click or focus; WebKit's caret never stops, and
// a terminal keeps an editable field focused (the widget's hidden textarea)
// for as long as it has the keyboard. Each blink is a frame of the web engine:
// measured under Xvfb, one idle window cost 5–6 % of a core, all of it the
// blinking of a caret nobody sees, and under 1 % with the caret still.
//
// The host follows GTK's timeout for all its windows: after the timeout
// without a key, click or focus in any of them, it slows the blink to a halt
// through GTK's own setting of its pace, which WebKit hands to its web
// processes; the next key, click or focus gives the user's pace back.
void follow_caret_blink_timeout(GtkWidget* window);

}  // namespace qm::host
