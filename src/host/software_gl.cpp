/*
 * Guesses once per process whether GL runs on the processor. The first source with an opinion
 * decides: QUILLMERE_GL, then Mesa's own variables, then the X server's extensions. A null or
 * non-X display counts as hardware.
 */
#include "host/software_gl.hpp"

#include <gdk/gdkx.h>
#include <glib.h>

#include <cstring>
#include <initializer_list>

namespace qm::host {

namespace {

bool mesa_told_to_use_software() {
    const char* always = g_getenv("LIBGL_ALWAYS_SOFTWARE");
    // An empty value, "0" or "false" does not count as a request, and GALLIUM_DRIVER is still
    // looked at.
    if (always && *always && std::strcmp(always, "0") != 0 && g_ascii_strcasecmp(always, "false") != 0) return true;
    const char* driver = g_getenv("GALLIUM_DRIVER");
    return driver && (std::strcmp(driver, "llvmpipe") == 0 || std::strcmp(driver, "softpipe") == 0);
}

// An X server through which a graphics card renders offers one of these.
bool x_display_renders_directly(GdkDisplay* display) {
    Display* x = gdk_x11_display_get_xdisplay(display);
    int opcode = 0, event = 0, error = 0;
    for (const char* extension : {"DRI3", "DRI2", "NV-GLX"})
        if (XQueryExtension(x, extension, &opcode, &event, &error)) return true;
    return false;
}

}  // namespace

bool gl_runs_in_software(GdkDisplay* display) {
    // The first call's display settles the answer; later calls ignore theirs.
    static const bool software = [display] {
        if (const char* told = g_getenv("QUILLMERE_GL")) {
            if (std::strcmp(told, "software") == 0) return true;
            if (std::strcmp(told, "hardware") == 0) return false;
        }
        if (mesa_told_to_use_software()) return true;
        if (display && GDK_IS_X11_DISPLAY(display)) return !x_display_renders_directly(display);
        return false;
    }();
    return software;
}

}  // namespace qm::host
