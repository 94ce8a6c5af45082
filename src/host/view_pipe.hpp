#pragma once
// Internal to the host: the ordered, bounded path of channel messages into one page.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "port/send_status.hpp"

namespace qm::host {

// Everything the core sends to one webview goes through its pipe, in order. The
// main loop drains the pipe in batches, one script call per batch. A JSON message
// counts against the bound until the page has run the script that carried it; a
// byte message until the page acknowledges it, which it does once its handler
// has finished with it (a terminal has drawn it). There is no flow control inside
// WebKit, so this bound is what keeps a flood of output from piling up in memory
// when the page falls behind.
class ViewPipe : public std::enable_shared_from_this<ViewPipe> {
public:
    // Bytes queued or in a script the page has not finished, beyond which bulk
    // senders are told "full".
    static constexpr std::size_t kBound = 4 * 1024 * 1024;
    // A batch is cut into script calls of about this size so the page stays responsive.
    static constexpr std::size_t kScriptChunk = 1024 * 1024;

    // How the pipe reaches its page: the host gives it the main loop and a webview.
    struct PageLink {
        // Any thread: runs `task` later on the main thread, in the order posted.
        std::function<void(std::function<void()> task)> post;
        // Main thread: runs `script` in the page, then calls `done` once it has
        // run or failed. Never called after close().
        std::function<void(std::string script, std::function<void()> done)> run_script;
    };

    explicit ViewPipe(PageLink link) : link_(std::move(link)) {}

    enum class Kind : char { Json = 'j', Bytes = 'b' };
    struct Item {
        std::uint64_t channel;
        std::uint64_t index;
        Kind kind;
        std::string body;  // JSON text, or base64 for bytes
    };

    // Queues a message of channel `channel` made under page `generation`.
    // `bounded`: refuse with Full instead of going over the bound.
    port::SendStatus push(std::uint64_t channel, std::uint64_t generation, std::uint64_t& next_index, Kind kind,
                    std::string body, bool bounded);
    bool has_room(std::uint64_t generation) const;
    bool is_open(std::uint64_t generation) const;
    bool wait_for_room(std::uint64_t generation, std::chrono::milliseconds timeout);

    std::uint64_t generation() const;
    // Main thread: the page has finished with `bytes` of byte messages.
    void acknowledge(std::size_t bytes);
    // Main thread: a new page was loaded into the view; channels of the old one close.
    void new_page();
    // Main thread: the view is gone.
    void close();

private:
    void flush();  // main thread
    void release(std::size_t bytes);

    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::vector<Item> queue_;
    std::size_t pending_ = 0;  // queued + in scripts not yet finished + bytes not yet acknowledged
    std::size_t unacknowledged_ = 0;  // byte messages the page holds
    bool scheduled_ = false;
    bool closed_ = false;
    std::uint64_t generation_ = 1;
    PageLink link_;
};

}  // namespace qm::host
