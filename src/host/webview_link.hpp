#pragma once
// Internal to the host: how a view pipe reaches a real webview.
#include <webkit2/webkit2.h>

#include "host/main_queue.hpp"
#include "host/view_pipe.hpp"

namespace qm::host {

// Posts through `main` and runs scripts in `view`, which must outlive every
// script the pipe runs (the pipe runs none once it is closed).
ViewPipe::PageLink webview_link(WebKitWebView* view, MainQueue& main);

}  // namespace qm::host
