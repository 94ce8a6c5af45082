#include "host/view_pipe.hpp"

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
    if (bounded && pending_ >= kBound) return port::SendStatus::Full;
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
    return !closed_ && generation == generation_ && pending_ < kBound;
}

bool ViewPipe::is_open(std::uint64_t generation) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !closed_ && generation == generation_;
}

bool ViewPipe::wait_for_room(std::uint64_t generation, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait_for(lock, timeout, [&] { return closed_ || generation != generation_ || pending_ < kBound; });
    return !closed_ && generation == generation_;
}

std::uint64_t ViewPipe::generation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
}

void ViewPipe::acknowledge(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A page can only acknowledge what it was given.
    bytes = std::min(bytes, unacknowledged_);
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
        {
            std::lock_guard<std::mutex> lock(mutex_);
            unacknowledged_ += held_bytes;
        }
        link_.run_script(std::move(script), [self = shared_from_this(), bytes] { self->release(bytes); });
    }
}

}  // namespace qm::host
