/*
 * Buffers each subscribed pane's output between ticks and decides when it may go out. A new entry
 * is held: on_output appends to it, but take_due skips it until a written snapshot, a lag or an
 * overflow empties and releases it. await_snapshot holds it again. Nothing here locks, so calls
 * must not overlap.
 */
#include "remote/server/subscriptions.hpp"

namespace qm::remote {

void SubscriptionTable::add(std::string pane_id, ForwarderHandle forwarder) {
    Subscription s;
    s.forwarder = std::move(forwarder);
    // For a pane already present this replaces the entry: the handle's move assignment raises the
    // old forwarder's stop signal, and the old pending bytes are lost.
    subs_.insert_or_assign(std::move(pane_id), std::move(s));
}

bool SubscriptionTable::await_snapshot(const std::string& pane_id) {
    auto it = subs_.find(pane_id);
    if (it == subs_.end()) return false;
    std::string().swap(it->second.pending);
    it->second.awaiting_snapshot = true;
    return true;
}

bool SubscriptionTable::remove(const std::string& pane_id) { return subs_.erase(pane_id) > 0; }

bool SubscriptionTable::on_output(const std::string& pane_id, std::span<const std::uint8_t> bytes) {
    auto it = subs_.find(pane_id);
    if (it == subs_.end()) return false;
    Subscription& s = it->second;
    // Applies while a snapshot is awaited too. With 262,000 bytes pending, a chunk of 144 still
    // fits, while 145 drops both.
    if (s.pending.size() + bytes.size() > kMaxPending) {
        stream_again(s);
        return true;
    }
    s.pending.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return false;
}

void SubscriptionTable::on_lagged(const std::string& pane_id) {
    if (auto it = subs_.find(pane_id); it != subs_.end()) stream_again(it->second);
}

void SubscriptionTable::on_snapshot_written(const std::string& pane_id) {
    if (auto it = subs_.find(pane_id); it != subs_.end()) stream_again(it->second);
}

std::vector<std::pair<std::string, std::string>> SubscriptionTable::take_due() {
    std::vector<std::pair<std::string, std::string>> due;
    for (auto& [id, s] : subs_) {
        if (s.awaiting_snapshot || s.pending.empty()) continue;
        due.emplace_back(id, std::move(s.pending));
        // A moved-from string has unspecified contents, so it is emptied explicitly.
        s.pending = std::string();
    }
    return due;
}

std::size_t SubscriptionTable::pending_size(const std::string& pane_id) const {
    auto it = subs_.find(pane_id);
    return it == subs_.end() ? 0 : it->second.pending.size();
}

bool SubscriptionTable::awaiting_snapshot(const std::string& pane_id) const {
    auto it = subs_.find(pane_id);
    return it != subs_.end() && it->second.awaiting_snapshot;
}

}  // namespace qm::remote
