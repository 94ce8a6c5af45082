/*
 * Keeps the list of openings and decides which one gives way when a bound is reached. The gate and
 * its slots share one Counts, and its mutex guards both maps, the clock and the flags of each
 * entry. enter() lists an entry, unlisting a victim first if need be; the slot then moves it
 * forward through touch() or heard() and takes it out through release().
 */
#include "remote/server/opening_gate.hpp"

#include <algorithm>

namespace qm::remote {

// The caller holds the mutex, has seen that `e` is listed and owns a pointer to it, since the
// erase drops the map's own. A second call for one entry would take a place from another opening
// of that address.
void OpeningGate::Counts::unlist(Entry& e) {
    by_progress.erase(e.progress);
    e.listed = false;
    auto it = per_address.find(e.address);
    if (it != per_address.end() && --it->second == 0) per_address.erase(it);
}

bool OpeningGate::Slot::release() {
    // Emptying the slot first makes a second call, such as the destructor's, return true without
    // effect, so only the first call can report an eviction.
    auto counts = std::move(counts_);
    auto entry = std::move(entry_);
    if (!counts) return true;
    std::lock_guard<std::mutex> lock(counts->mutex);
    if (entry->listed) counts->unlist(*entry);
    return !entry->evicted;
}

void OpeningGate::Slot::touch() {
    if (!counts_) return;
    std::lock_guard<std::mutex> lock(counts_->mutex);
    if (!entry_->listed) return;
    counts_->by_progress.erase(entry_->progress);
    // The key changes only while the entry is out of the map. With keys 3, 5 and 6 and the clock
    // at 6, touching 3 makes it 7 and leaves 5 the least recent.
    entry_->progress = ++counts_->clock;
    counts_->by_progress.emplace(entry_->progress, entry_);
}

void OpeningGate::Slot::heard() {
    if (!counts_) return;
    {
        // This lock ends before touch(), which takes the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(counts_->mutex);
        entry_->heard = true;
    }
    touch();
}

std::shared_ptr<async::CloseSignal> OpeningGate::Slot::dropped() const {
    return entry_ ? entry_->dropped : std::make_shared<async::CloseSignal>();
}

// Called with the lock held, the gate or the address being full. A linear
// scan: the gate holds at most a few dozen entries.
std::shared_ptr<OpeningGate::Entry> OpeningGate::pick_victim(const boost::asio::ip::address& from) const {
    const Counts& c = *counts_;
    auto mine = c.per_address.find(from);
    const bool own = mine != c.per_address.end() && mine->second >= max_per_address_;
    // If A and B hold 3 places each and C holds 1, `most` is 3 and the victim comes from A or B.
    std::size_t most = 0;
    if (!own)
        for (const auto& [address, n] : c.per_address) most = std::max(most, n);
    // by_progress is ordered least recent first: the first silent match is
    // the victim, else the first match.
    std::shared_ptr<Entry> first;
    for (const auto& [progress, entry] : c.by_progress) {
        if (!(own ? entry->address == from : c.per_address.at(entry->address) == most)) continue;
        if (!entry->heard) return entry;
        if (!first) first = entry;
    }
    return first;
}

OpeningGate::Slot OpeningGate::enter(const boost::asio::ip::address& from) {
    std::shared_ptr<Entry> victim;
    auto entry = std::make_shared<Entry>();
    entry->address = from;
    {
        std::lock_guard<std::mutex> lock(counts_->mutex);
        auto mine = counts_->per_address.find(from);
        const bool address_full = mine != counts_->per_address.end() && mine->second >= max_per_address_;
        if (address_full || counts_->by_progress.size() >= max_) {
            victim = pick_victim(from);
            if (victim) {
                counts_->unlist(*victim);
                // Set under the lock, so the victim's later release() returns false.
                victim->evicted = true;
            }
        }
        entry->progress = ++counts_->clock;
        counts_->by_progress.emplace(entry->progress, entry);
        ++counts_->per_address[from];
    }
    // Its connection cuts itself on its own strand.
    if (victim) victim->dropped->raise();
    return Slot(counts_, std::move(entry));
}

}  // namespace qm::remote
