#pragma once
// Internal to the host: the ordered, bounded path of channel messages into one page.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "port/send_status.hpp"

namespace qm::host {

// The page's end of its message stream: a response body the page reads as it
// arrives. Main thread only.
class PageStream {
public:
    virtual ~PageStream() = default;  // ends the body: the page's read finishes
    // Takes what fits without blocking and tells how much that was. A stream
    // whose reader is gone takes everything.
    virtual std::size_t write(std::string_view bytes) = 0;
    // Calls `ready` once, later, when write can take more. Not after destruction.
    virtual void when_writable(std::function<void()> ready) = 0;
};

// Everything the core sends to one webview goes through its pipe, in order, as
// frames on the one stream the page opened: a header (body length, kind,
// channel, index; little-endian 32-bit words) and the body, JSON text or raw
// bytes. The page hands each frame to its channel as it comes. A message counts
// against the bound from the push until the page acknowledges it, which it does
// for JSON once delivered and for bytes once its handler has finished with them
// (a terminal has drawn them). Nothing inside WebKit bounds a response body,
// so this bound is what keeps a flood of output from piling up in memory when
// the page falls behind.
class ViewPipe : public std::enable_shared_from_this<ViewPipe> {
public:
    // Bytes queued, on the way or held by the page, beyond which bulk senders are
    // told "full".
    static constexpr std::size_t kBound = 4 * 1024 * 1024;
    static constexpr std::size_t kHeaderSize = 24;

    // How the pipe reaches its page's main loop.
    struct PageLink {
        // Any thread: runs `task` later on the main thread, in the order posted.
        std::function<void(std::function<void()> task)> post;
    };

    explicit ViewPipe(PageLink link) : link_(std::move(link)) {}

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
    bool has_room(std::uint64_t generation) const;
    bool is_open(std::uint64_t generation) const;
    bool wait_for_room(std::uint64_t generation, std::chrono::milliseconds timeout);

    std::uint64_t generation() const;
    // Main thread: the page has finished with `bytes` of message bodies.
    void acknowledge(std::size_t bytes);
    // Main thread: the current page opened its message stream. Messages queued
    // until now follow on it. A second stream replaces the first; what the first
    // had not passed on is lost to the page and no longer counted.
    void open_stream(std::unique_ptr<PageStream> stream);
    // Main thread: a new page was loaded into the view; channels of the old one close.
    void new_page();
    // Main thread: the view is gone.
    void close();

    // The frame of one message, as the stream carries it.
    static void append_frame(std::string& out, const Item& item);

private:
    void flush();  // main thread
    void write_out();  // main thread
    void drop_stream();  // main thread, lock held

    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::vector<Item> queue_;
    std::size_t pending_ = 0;  // queued + framed but not yet acknowledged
    std::size_t unacknowledged_ = 0;  // bodies framed for the page, not yet acknowledged
    bool scheduled_ = false;
    bool closed_ = false;
    std::uint64_t generation_ = 1;
    PageLink link_;
    // Main thread only.
    std::unique_ptr<PageStream> stream_;
    std::string out_;  // frames not yet taken by the stream, from out_at_
    std::size_t out_at_ = 0;
    bool waiting_ = false;  // a when_writable call is outstanding
    std::uint64_t stream_serial_ = 0;
};

}  // namespace qm::host
