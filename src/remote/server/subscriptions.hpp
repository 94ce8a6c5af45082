#pragma once
// A session's subscribed panes: per pane the output received and not yet
// sent, held back while the pane's snapshot is awaited, bounded, and sent as
// one output frame per pane at each tick of the session.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/close_signal.hpp"

namespace qm::remote {

// The handle of a pane's forwarder task: dropping it stops the task at its
// next wait, so the forwarder never outlives its subscription by more than
// the chunk it is handing over.
class ForwarderHandle {
public:
    ForwarderHandle() = default;
    explicit ForwarderHandle(std::shared_ptr<async::CloseSignal> stop) : stop_(std::move(stop)) {}
    ForwarderHandle(ForwarderHandle&&) noexcept = default;
    ForwarderHandle& operator=(ForwarderHandle&& other) noexcept {
        if (this != &other) {
            abort();
            stop_ = std::move(other.stop_);
        }
        return *this;
    }
    ~ForwarderHandle() { abort(); }

private:
    void abort() {
        if (auto stop = std::move(stop_)) stop->raise();
    }
    std::shared_ptr<async::CloseSignal> stop_;
};

class SubscriptionTable {
public:
    static constexpr std::size_t kMaxSubscriptions = 8;
    // Eight panes at this bound keep a session's held-back output at 2 MiB;
    // a pane whose client falls further behind starts again from a snapshot.
    static constexpr std::size_t kMaxPending = 262'144;

    bool contains(const std::string& pane_id) const { return subs_.contains(pane_id); }
    std::size_t size() const { return subs_.size(); }
    bool full() const { return subs_.size() >= kMaxSubscriptions; }

    // A new subscription, its output held back until its snapshot is written.
    void add(std::string pane_id, ForwarderHandle forwarder);
    // Starts a new snapshot cycle: what is pending is dropped and output is
    // held back again. False when the pane is not subscribed.
    bool await_snapshot(const std::string& pane_id);
    // Stops the pane's forwarder and drops its output. False when the pane was
    // not subscribed.
    bool remove(const std::string& pane_id);
    void clear() { subs_.clear(); }

    // A chunk of the pane's output; dropped when the pane is not subscribed.
    // True when the chunk would take the pending output past the bound: then
    // both are dropped, output flows again without a snapshot, and the caller
    // owes the client "resync".
    bool on_output(const std::string& pane_id, std::span<const std::uint8_t> bytes);
    // The forwarder fell behind and chunks are lost: what is pending is
    // dropped and output flows again. The caller sends "resync" in any case.
    void on_lagged(const std::string& pane_id);
    // A snapshot of the pane reached the client: what gathered before it is
    // dropped and output flows from here on.
    void on_snapshot_written(const std::string& pane_id);

    // The output due at a tick: each subscription that is not awaiting its
    // snapshot and holds bytes gives them all, in table order, and is left empty.
    std::vector<std::pair<std::string, std::string>> take_due();

    // For tests.
    std::size_t pending_size(const std::string& pane_id) const;
    bool awaiting_snapshot(const std::string& pane_id) const;

private:
    struct Subscription {
        ForwarderHandle forwarder;
        std::string pending;
        bool awaiting_snapshot = true;
    };
    static void stream_again(Subscription& s) {
        std::string().swap(s.pending);
        s.awaiting_snapshot = false;
    }

    std::map<std::string, Subscription> subs_;
};

}  // namespace qm::remote
