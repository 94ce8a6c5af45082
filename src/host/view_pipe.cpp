/*
 * Carries messages from any sender to one page over a byte stream, holding senders back when the
 * page falls behind. push queues a message and schedules flush, which frames the queue into out_
 * and lets write_out feed the stream; acknowledgements then free room and adjust the allowance.
 * pending_ counts body bytes queued or not yet acknowledged, and unacknowledged_ the part already
 * framed. The mutex guards the queue and the counters, but out_ is used outside it, so calls that
 * write must not overlap.
 */
#include "host/view_pipe.hpp"

#include <algorithm>

namespace qm::host {
namespace {

// Lowest byte first, whatever the processor's own order: 0x0102 is written as 02 01 00 00.
void append_u32(std::string& out, std::uint32_t v) {
    char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                 static_cast<char>(v >> 24)};
    out.append(b, 4);
}

void append_u64(std::string& out, std::uint64_t v) {
    append_u32(out, static_cast<std::uint32_t>(v));
    append_u32(out, static_cast<std::uint32_t>(v >> 32));
}

// Frames written per pass before the stream is given what they hold, so a long
// queue does not first become one large copy.
constexpr std::size_t kOutChunk = 256 * 1024;

}  // namespace

// A frame is a 24-byte header (length, kind, channel, index) and the body, so a body of 5 bytes
// takes 29. Only bodies are counted in pending_, so acknowledgements must leave headers out as
// well.
void ViewPipe::append_frame(std::string& out, const Item& item) {
    append_u32(out, static_cast<std::uint32_t>(item.body.size()));
    append_u32(out, static_cast<std::uint32_t>(item.kind));
    append_u64(out, item.channel);
    append_u64(out, item.index);
    out.append(item.body);
}

port::SendStatus ViewPipe::push(std::uint64_t channel, std::uint64_t generation, std::uint64_t& next_index, Kind kind,
                          std::string body, bool bounded) {
    // The header's length word holds a body of up to 4 GiB less one.
    if (body.size() > UINT32_MAX) return port::SendStatus::Closed;
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_ || generation != generation_) return port::SendStatus::Closed;
    if (bounded && !fits(body.size())) return port::SendStatus::Full;
    pending_ += body.size();
    // The index advances only for an accepted message, so a sender that got Full can try again
    // without leaving a gap.
    queue_.push_back(Item{channel, next_index++, kind, std::move(body)});
    if (!scheduled_) {
        scheduled_ = true;
        // Unlocked first, so the mutex is not held during the call into link_. The task owns a
        // reference that keeps the pipe alive until flush has run.
        lock.unlock();
        link_.post([self = shared_from_this()] { self->flush(); });
    }
    return port::SendStatus::Sent;
}

bool ViewPipe::fits(std::size_t size) const {
    // Below the allowance a message of any size is let in, so one large message may overshoot it.
    // After that only small ones pass, up to the reserve. The caller holds the mutex.
    return pending_ < allowance_ || (size <= kSmallMessage && pending_ + size <= allowance_ + kSmallReserve);
}

bool ViewPipe::has_room(std::uint64_t generation, std::size_t size) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !closed_ && generation == generation_ && fits(size);
}

bool ViewPipe::is_open(std::uint64_t generation) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !closed_ && generation == generation_;
}

bool ViewPipe::wait_for_room(std::uint64_t generation, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait_for(lock, timeout, [&] { return closed_ || generation != generation_ || pending_ < allowance_; });
    // True says that the pipe is still open for this generation, not that there is room: a timeout
    // gives true as well.
    return !closed_ && generation == generation_;
}

std::uint64_t ViewPipe::generation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
}

std::size_t ViewPipe::allowance() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return allowance_;
}

void ViewPipe::acknowledge(std::size_t bytes, std::chrono::microseconds drawing, std::size_t undrawn) {
    std::chrono::steady_clock::duration busy = drawing;
    take_acknowledgement(bytes, &busy, undrawn);
}

void ViewPipe::acknowledge(std::size_t bytes) { take_acknowledgement(bytes, nullptr, 0); }

void ViewPipe::take_acknowledgement(std::size_t bytes, const std::chrono::steady_clock::duration* drawing,
                                    std::size_t undrawn) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A page can only acknowledge what it was given.
    bytes = std::min(bytes, unacknowledged_);
    // Only drawn bytes count towards the speed, but all of them free room. With 1000 outstanding,
    // an acknowledgement of 1200 with 300 undrawn is cut to 1000, measures 700 and frees 1000.
    std::size_t drawn = bytes - std::min(bytes, undrawn);
    if (drawn > 0) {
        auto now = clock_();
        // When the page sends no drawing time, the time since the last mark stands in for it.
        measure(drawn, drawing ? *drawing : now - busy_mark_);
        busy_mark_ = now;
    }
    unacknowledged_ -= bytes;
    pending_ -= std::min(pending_, bytes);
    room_.notify_all();
}

void ViewPipe::measure(std::size_t acknowledged, std::chrono::steady_clock::duration busy) {
    sample_time_ += busy;
    sample_bytes_ += acknowledged;
    // Short samples add up until they cover kRateSample, so a single quick acknowledgement does
    // not swing the rate. Each full sample is averaged with the old rate: 100 followed by a sample
    // of 300 gives 200.
    if (sample_time_ < kRateSample) return;
    double sample = static_cast<double>(sample_bytes_) / std::chrono::duration<double>(sample_time_).count();
    rate_ = rate_ == 0 ? sample : (rate_ + sample) / 2;
    sample_time_ = {};
    sample_bytes_ = 0;
    double ahead = rate_ * std::chrono::duration<double>(kDrawingAhead).count();
    allowance_ = static_cast<std::size_t>(
        std::clamp(ahead, static_cast<double>(kMinAllowance), static_cast<double>(kBound)));
}

// The caller holds the mutex. Raising the serial makes a writable callback of the old stream do
// nothing when it comes late. Messages still in queue_ stay there and stay counted.
void ViewPipe::drop_stream() {
    stream_.reset();
    ++stream_serial_;
    out_.clear();
    out_at_ = 0;
    waiting_ = false;
    // Nothing framed so far will be acknowledged.
    pending_ -= std::min(pending_, unacknowledged_);
    unacknowledged_ = 0;
}

void ViewPipe::open_stream(std::unique_ptr<PageStream> stream) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return;
        drop_stream();
        stream_ = std::move(stream);
        room_.notify_all();
    }
    // Outside the block because flush locks the same mutex. It sends what was queued while there
    // was no stream.
    flush();
}

void ViewPipe::new_page() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Senders that hold the old generation get Closed from now on, so their messages cannot reach
    // the new page.
    ++generation_;
    for (const Item& item : queue_) pending_ -= item.body.size();
    queue_.clear();
    // The old page will acknowledge nothing more.
    drop_stream();
    room_.notify_all();
}

void ViewPipe::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    queue_.clear();
    drop_stream();
    // Wakes the senders in wait_for_room, which then see closed_ and return false.
    room_.notify_all();
}

void ViewPipe::flush() {
    std::vector<Item> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        scheduled_ = false;
        // Until the page opens its stream, messages wait in the queue.
        if (closed_ || !stream_) return;
        // The batch is taken out under the lock and written without it, so senders can go on
        // pushing during slow writes.
        batch.swap(queue_);
        // The page's busy time starts when it is given messages while holding none.
        if (unacknowledged_ == 0 && !batch.empty()) busy_mark_ = clock_();
        for (const Item& item : batch) unacknowledged_ += item.body.size();
    }
    for (const Item& item : batch) {
        append_frame(out_, item);
        if (out_.size() - out_at_ >= kOutChunk) write_out();
    }
    write_out();
}

void ViewPipe::write_out() {
    while (stream_ && out_at_ < out_.size() && !waiting_) {
        std::size_t n = stream_->write(std::string_view(out_).substr(out_at_));
        if (n == PageStream::kGone) {
            // The page stopped reading (its stream broke, or it is going): what
            // it was given is no longer counted, and what follows waits for the
            // stream it opens next.
            std::lock_guard<std::mutex> lock(mutex_);
            drop_stream();
            room_.notify_all();
            return;
        }
        out_at_ += n;
        if (n > 0) continue;
        // Zero bytes taken means the stream is full for now. waiting_ keeps later flushes from
        // writing or asking for a second callback, and the weak pointer lets the pipe go away in
        // the meantime.
        waiting_ = true;
        stream_->when_writable([weak = weak_from_this(), serial = stream_serial_] {
            auto self = weak.lock();
            if (!self || self->stream_serial_ != serial) return;
            self->waiting_ = false;
            self->write_out();
        });
    }
    if (out_at_ == out_.size()) {
        out_.clear();
        out_at_ = 0;
    } else if (out_at_ >= kOutChunk) {
        // The sent part is cut off only once it reaches kOutChunk, since erasing after every
        // partial write would move the whole rest each time.
        out_.erase(0, out_at_);
        out_at_ = 0;
    }
}

}  // namespace qm::host
