#include "host/view_pipe.hpp"

#include <algorithm>
#include <charconv>

namespace qm::host {
namespace {

void append_number(std::string& out, std::uint64_t n) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr);
}

}  // namespace

port::SendStatus ViewPipe::push(std::uint64_t channel, std::uint64_t generation, std::uint64_t& next_index, Kind kind,
                          std::string body, bool bounded) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_ || generation != generation_) return port::SendStatus::Closed;
    if (bounded && pending_ >= allowance_) return port::SendStatus::Full;
    pending_ += body.size();
    queue_.push_back(Item{channel, next_index++, kind, std::move(body)});
    if (!scheduled_) {
        scheduled_ = true;
        lock.unlock();
        link_.post([self = shared_from_this()] { self->flush(); });
    }
    return port::SendStatus::Sent;
}

bool ViewPipe::has_room(std::uint64_t generation) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !closed_ && generation == generation_ && pending_ < allowance_;
}

bool ViewPipe::is_open(std::uint64_t generation) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !closed_ && generation == generation_;
}

bool ViewPipe::wait_for_room(std::uint64_t generation, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait_for(lock, timeout, [&] { return closed_ || generation != generation_ || pending_ < allowance_; });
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

void ViewPipe::acknowledge(std::size_t bytes, std::chrono::microseconds drawing) {
    std::chrono::steady_clock::duration busy = drawing;
    take_acknowledgement(bytes, &busy);
}

void ViewPipe::acknowledge(std::size_t bytes) { take_acknowledgement(bytes, nullptr); }

void ViewPipe::take_acknowledgement(std::size_t bytes, const std::chrono::steady_clock::duration* drawing) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A page can only acknowledge what it was given.
    bytes = std::min(bytes, unacknowledged_);
    if (bytes > 0) {
        auto now = clock_();
        measure(bytes, drawing ? *drawing : now - busy_mark_);
        busy_mark_ = now;
    }
    unacknowledged_ -= bytes;
    pending_ -= std::min(pending_, bytes);
    room_.notify_all();
}

void ViewPipe::new_page() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    for (const Item& item : queue_) pending_ -= item.body.size();
    queue_.clear();
    // The old page will acknowledge nothing more.
    pending_ -= std::min(pending_, unacknowledged_);
    unacknowledged_ = 0;
    room_.notify_all();
}

void ViewPipe::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    queue_.clear();
    room_.notify_all();
}

void ViewPipe::hand_over(std::size_t held_bytes) {
    if (held_bytes == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // The page's busy time starts when it is given bytes while holding none.
    if (unacknowledged_ == 0) busy_mark_ = clock_();
    unacknowledged_ += held_bytes;
}

void ViewPipe::measure(std::size_t acknowledged, std::chrono::steady_clock::duration busy) {
    sample_time_ += busy;
    sample_bytes_ += acknowledged;
    if (sample_time_ < kRateSample) return;
    double sample = static_cast<double>(sample_bytes_) / std::chrono::duration<double>(sample_time_).count();
    rate_ = rate_ == 0 ? sample : (rate_ + sample) / 2;
    sample_time_ = {};
    sample_bytes_ = 0;
    double ahead = rate_ * std::chrono::duration<double>(kDrawingAhead).count();
    allowance_ = static_cast<std::size_t>(
        std::clamp(ahead, static_cast<double>(kMinAllowance), static_cast<double>(kBound)));
}

void ViewPipe::release(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ -= std::min(pending_, bytes);
    room_.notify_all();
}

void ViewPipe::flush() {
    std::vector<Item> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        scheduled_ = false;
        if (closed_) return;
        batch.swap(queue_);
    }
    std::size_t i = 0;
    while (i < batch.size()) {
        std::string script = "window.__qm&&__qm.deliver([";
        std::size_t bytes = 0;        // released when the script has run
        std::size_t held_bytes = 0;   // released when the page acknowledges them
        bool first = true;
        for (; i < batch.size(); ++i) {
            const Item& item = batch[i];
            if (!first) script.push_back(',');
            first = false;
            script.append("{\"c\":");
            append_number(script, item.channel);
            script.append(",\"i\":");
            append_number(script, item.index);
            if (item.kind == Kind::Bytes) {
                script.append(",\"b\":\"");
                script.append(item.body);
                script.append("\"}");
                held_bytes += item.body.size();
            } else {
                script.append(",\"j\":");
                script.append(item.body);
                script.push_back('}');
            }
            if (item.kind != Kind::Bytes) bytes += item.body.size();
            if (bytes + held_bytes >= kScriptChunk) {
                ++i;
                break;
            }
        }
        script.append("])");
        hand_over(held_bytes);
        link_.run_script(std::move(script), [self = shared_from_this(), bytes] { self->release(bytes); });
    }
}

}  // namespace qm::host
