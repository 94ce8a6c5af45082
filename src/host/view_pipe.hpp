#pragma once
// Internal to the host: the ordered, bounded path of channel messages into one page.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "port/send_status.hpp"

namespace qm::host {

// The page's end of its message stream: a local socket that the web process's
// page reader reads for the page. Main thread only.
class PageStream {
public:
    virtual ~PageStream() = default;  // ends the stream: the page learns it and asks again
    // What write answers once the page's reader is gone: nothing it takes from
    // then on reaches the page.
    static constexpr std::size_t kGone = SIZE_MAX;
    // Takes what fits without blocking and tells how much that was, or kGone.
    virtual std::size_t write(std::string_view bytes) = 0;
    // Calls `ready` once, later, when write can take more. Not after destruction.
    virtual void when_writable(std::function<void()> ready) = 0;
};

// Everything the core sends to one webview goes through its pipe, in order, as
// frames on the one stream the page opened: a header (body length, kind,
// channel, index; little-endian 32-bit words) and the body, JSON text or raw
// bytes. The page hands each frame to its channel as it comes. A message counts
// against the allowance from the push until the page acknowledges it, which it
// does for JSON once delivered and for bytes once its handler has finished with
// them (a terminal has drawn them). Nothing inside WebKit bounds a response body,
// so this allowance is what keeps a flood of output from piling up in memory when
// the page falls behind.
//
// The allowance is time, not only bytes: it follows the rate at which the page
// gets through its messages, so that about kDrawingAhead of its work is ever in
// flight. Whatever the page is asked to do next (a key typed into another pane,
// the prompt after an interrupted flood) waits behind no more than that.
class ViewPipe : public std::enable_shared_from_this<ViewPipe> {
public:
    // The most the allowance grows to: bytes queued, on the way or held by the
    // page, beyond which bulk senders are told "full" however fast it draws.
    static constexpr std::size_t kBound = 4 * 1024 * 1024;
    // The least: enough for a page whose rate is not yet known, or that gets
    // little, to be given a flood in steps of useful size.
    static constexpr std::size_t kMinAllowance = 128 * 1024;
    // How much of the page's work the allowance lets be in flight.
    static constexpr std::chrono::milliseconds kDrawingAhead{50};
    // A message this small (a key's echo, a prompt) may go up to kSmallReserve
    // past the allowance. While one pane floods the page, its reader takes every
    // bit of room the moment the page frees it; without the reserve a key typed
    // into the pane beside it waited for its echo to win that race (measured:
    // the echo reached the page 29 ms after the key at 1024x680, 2 ms idle).
    static constexpr std::size_t kSmallMessage = 4 * 1024;
    static constexpr std::size_t kSmallReserve = 64 * 1024;
    // The page's rate is measured over at least this much of its busy time.
    static constexpr std::chrono::milliseconds kRateSample{20};
    static constexpr std::size_t kHeaderSize = 24;

    // How the pipe reaches its page's main loop.
    struct PageLink {
        // Any thread: runs `task` later on the main thread, in the order posted.
        std::function<void(std::function<void()> task)> post;
    };

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit ViewPipe(PageLink link, Clock clock = &std::chrono::steady_clock::now)
        : link_(std::move(link)), clock_(std::move(clock)) {}

    enum class Kind : char { Json = 'j', Bytes = 'b' };
    struct Item {
        std::uint64_t channel;
        std::uint64_t index;
        Kind kind;
        std::string body;  // JSON text, or the bytes
    };

    // Queues a message of channel `channel` made under page `generation`.
    // `bounded`: refuse with Full instead of going over the bound.
    port::SendStatus push(std::uint64_t channel, std::uint64_t generation, std::uint64_t& next_index, Kind kind,
                    std::string body, bool bounded);
    // Whether a bounded push of `size` bytes would be taken now.
    bool has_room(std::uint64_t generation, std::size_t size = kSmallMessage + 1) const;
    bool is_open(std::uint64_t generation) const;
    bool wait_for_room(std::uint64_t generation, std::chrono::milliseconds timeout);

    std::uint64_t generation() const;
    // What senders may have in flight now, between kMinAllowance and kBound.
    std::size_t allowance() const;
    // Main thread: the page has finished with `bytes` of message bodies, having
    // spent `drawing` on them (its own busy time, which leaves out the round
    // trips of the messages and their acknowledgements). Of them, `undrawn`
    // were given back without being drawn (their channel had closed): they
    // free room but are left out of the page's rate, which they would inflate.
    void acknowledge(std::size_t bytes, std::chrono::microseconds drawing, std::size_t undrawn = 0);
    // The same for a page that does not time itself: the time it held bodies
    // counts. While the page is given less than it could draw in kDrawingAhead it
    // then also waits for the round trips, and the rate measured is below its
    // own; the allowance still grows as long as a round trip is shorter than
    // kDrawingAhead, until the page is never idle.
    void acknowledge(std::size_t bytes);
    // Main thread: the current page opened its message stream. Messages queued
    // until now follow on it. A second stream replaces the first; what the first
    // had not passed on is lost to the page and no longer counted.
    void open_stream(std::unique_ptr<PageStream> stream);
    // Main thread: a new page was loaded into the view, or the page's web
    // process ended; channels of the old page close and everything held for it
    // (queued, or framed and not acknowledged) is let go at once, so that no
    // sender waits for a page that will never acknowledge.
    void new_page();
    // Main thread: the view is gone.
    void close();

    // The frame of one message, as the stream carries it.
    static void append_frame(std::string& out, const Item& item);

private:
    void flush();  // main thread
    void write_out();  // main thread
    void drop_stream();  // main thread, lock held
    void take_acknowledgement(std::size_t bytes, const std::chrono::steady_clock::duration* drawing,
                              std::size_t undrawn);
    void measure(std::size_t acknowledged, std::chrono::steady_clock::duration busy);  // lock held
    bool fits(std::size_t size) const;  // lock held

    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::vector<Item> queue_;
    std::size_t pending_ = 0;  // queued + framed but not yet acknowledged
    std::size_t unacknowledged_ = 0;  // bodies framed for the page, not yet acknowledged
    std::size_t allowance_ = kMinAllowance;
    // The page's rate: bytes it acknowledged over the time it spent on them, per second.
    double rate_ = 0;
    std::chrono::steady_clock::time_point busy_mark_{};  // since when held bodies are timed, for a page that does not
    std::chrono::steady_clock::duration sample_time_{};
    std::size_t sample_bytes_ = 0;
    bool scheduled_ = false;
    bool closed_ = false;
    std::uint64_t generation_ = 1;
    PageLink link_;
    Clock clock_;
    // Main thread only.
    std::unique_ptr<PageStream> stream_;
    std::string out_;  // frames not yet taken by the stream, from out_at_
    std::size_t out_at_ = 0;
    bool waiting_ = false;  // a when_writable call is outstanding
    std::uint64_t stream_serial_ = 0;
};

}  // namespace qm::host
