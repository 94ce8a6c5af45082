#pragma once
#include <gdk/gdk.h>

namespace qm::host {

// Whether the web engine's GL, and with it WebGL, runs on the processor here.
// The page cannot tell: the engine masks the renderer's name ("Apple GPU")
// from pages. Software GL is the case when the user asks Mesa for it
// (LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER=llvmpipe or softpipe), and on an X
// display that offers no direct rendering (no DRI3, DRI2 or NVIDIA GLX
// extension: Xvfb, VNC servers), where Mesa falls back to llvmpipe. Where
// that guess is wrong (a graphics card behind a remote display, say), the user
// says so with QUILLMERE_GL=hardware or =software. Asked once per process.
bool gl_runs_in_software(GdkDisplay* display);

}  // namespace qm::host
