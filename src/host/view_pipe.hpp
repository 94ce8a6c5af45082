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
// counts against the allowance until the page has run the script that carried it;
// a byte message until the page acknowledges it, which it does once its handler
// has finished with it (a terminal has drawn it). There is no flow control inside
// WebKit, so this allowance is what keeps a flood of output from piling up in
// memory when the page falls behind.
//
// The allowance is time, not only bytes: it follows the rate at which the page
// gets through byte messages, so that about kDrawingAhead of its work is ever in
// flight. Whatever the page is asked to do next (a key typed into another pane,
// the prompt after an interrupted flood) waits behind no more than that.
class ViewPipe : public std::enable_shared_from_this<ViewPipe> {
public:
    // The most the allowance grows to: bytes queued or in a script the page has
    // not finished, beyond which bulk senders are told "full" however fast it draws.
    static constexpr std::size_t kBound = 4 * 1024 * 1024;
    // The least: enough for a page whose rate is not yet known, or that gets
    // little, to be given a flood in steps of useful size.
    static constexpr std::size_t kMinAllowance = 128 * 1024;
    // How much of the page's work the allowance lets be in flight.
    static constexpr std::chrono::milliseconds kDrawingAhead{50};
    // The page's rate is measured over at least this much of its busy time.
    static constexpr std::chrono::milliseconds kRateSample{20};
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

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit ViewPipe(PageLink link, Clock clock = &std::chrono::steady_clock::now)
        : link_(std::move(link)), clock_(std::move(clock)) {}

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
    // What senders may have in flight now, between kMinAllowance and kBound.
    std::size_t allowance() const;
    // Main thread: the page has finished with `bytes` of byte messages, having
    // spent `drawing` on them (its own busy time, which leaves out the round
    // trips of the messages and their acknowledgements).
    void acknowledge(std::size_t bytes, std::chrono::microseconds drawing);
    // The same for a page that does not time itself: the time it held bytes counts.
    void acknowledge(std::size_t bytes);
    // Main thread: a new page was loaded into the view; channels of the old one close.
    void new_page();
    // Main thread: the view is gone.
    void close();

private:
    void flush();  // main thread
    void release(std::size_t bytes);
    void hand_over(std::size_t held_bytes);  // the page now holds these
    void take_acknowledgement(std::size_t bytes, const std::chrono::steady_clock::duration* drawing);
    void measure(std::size_t acknowledged, std::chrono::steady_clock::duration busy);  // under the lock

    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::vector<Item> queue_;
    std::size_t pending_ = 0;  // queued + in scripts not yet finished + bytes not yet acknowledged
    std::size_t unacknowledged_ = 0;  // byte messages the page holds
    std::size_t allowance_ = kMinAllowance;
    // The page's rate: bytes it acknowledged over the time it spent on them, per second.
    double rate_ = 0;
    std::chrono::steady_clock::time_point busy_mark_{};  // since when held bytes are timed, for a page that does not
    std::chrono::steady_clock::duration sample_time_{};
    std::size_t sample_bytes_ = 0;
    bool scheduled_ = false;
    bool closed_ = false;
    std::uint64_t generation_ = 1;
    PageLink link_;
    Clock clock_;
};

}  // namespace qm::host
