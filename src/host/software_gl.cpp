#include "host/software_gl.hpp"

#include <gdk/gdkx.h>
#include <glib.h>

#include <cstring>
#include <initializer_list>
#include <optional>

namespace qm::host {

namespace {

bool mesa_told_to_use_software() {
    const char* always = g_getenv("LIBGL_ALWAYS_SOFTWARE");
    if (always && *always && std::strcmp(always, "0") != 0 && g_ascii_strcasecmp(always, "false") != 0) return true;
    const char* driver = g_getenv("GALLIUM_DRIVER");
    return driver && (std::strcmp(driver, "llvmpipe") == 0 || std::strcmp(driver, "softpipe") == 0);
}

// An X server through which a graphics card renders offers one of these.
bool x_display_renders_directly(Display* x) {
    int opcode = 0, event = 0, error = 0;
    for (const char* extension : {"DRI3", "DRI2", "NV-GLX"})
        if (XQueryExtension(x, extension, &opcode, &event, &error)) return true;
    return false;
}

// `x`: the X display the windows go to, or none (another kind of display).
bool decide(Display* x) {
    if (const char* told = g_getenv("QUILLMERE_GL")) {
        if (std::strcmp(told, "software") == 0) return true;
        if (std::strcmp(told, "hardware") == 0) return false;
    }
    if (mesa_told_to_use_software()) return true;
    return x && !x_display_renders_directly(x);
}

// The answer, once asked; one for the whole process.
std::optional<bool> decided;

}  // namespace

bool gl_runs_in_software(GdkDisplay* display) {
    if (!decided)
        decided = decide(display && GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr);
    return *decided;
}

bool gl_runs_in_software_before_gtk() {
    if (!decided) {
        Display* x = XOpenDisplay(nullptr);
        decided = decide(x);
        if (x) XCloseDisplay(x);
    }
    return *decided;
}

}  // namespace qm::host
