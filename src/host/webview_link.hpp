#pragma once
// Internal to the host: how a view pipe reaches a real webview.
#include <gio/gio.h>

#include <memory>
#include <optional>

#include "host/main_queue.hpp"
#include "host/view_pipe.hpp"

namespace qm::host {

ViewPipe::PageLink webview_link(MainQueue& main);

// A message stream for a page: the pipe writes into `stream`, WebKit reads
// `body` (which the caller owns a reference to) as the page's response body.
struct PageStreamPair {
    std::unique_ptr<PageStream> stream;
    GInputStream* body = nullptr;
};
// Nothing when the system refuses a socket pair.
std::optional<PageStreamPair> make_page_stream();

}  // namespace qm::host
