#pragma once
// Internal to the host: how a view pipe reaches a real webview.
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/main_queue.hpp"
#include "host/view_pipe.hpp"

namespace qm::host {

ViewPipe::PageLink webview_link(MainQueue& main);

// A message stream for a page: the pipe writes into `stream`; the page reader in
// WebKit's web process reads `reader_fd` (src/page_reader/page_reader.cpp).
struct PageStreamPair {
    std::unique_ptr<PageStream> stream;
    int reader_fd = -1;  // the caller's to hand on or close
};
// Nothing when the system refuses a socket pair.
std::optional<PageStreamPair> make_page_stream();

// The name of a stream as the page gave it in its request, when it is one.
bool is_stream_token(std::string_view token);

// Sends `reader_fd` (closed here) to the page reader of `view`'s web process,
// which hands what it reads to the page under `token`. `done` runs on the main
// thread with an empty string once the reader has the stream, or with why not.
void hand_stream_to_page(WebKitWebView* view, const std::string& token, int reader_fd,
                         std::function<void(const std::string& error)> done);

}  // namespace qm::host
