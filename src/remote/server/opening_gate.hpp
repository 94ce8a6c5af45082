#pragma once
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace qm::remote {

// Counts connections that are in their TLS handshake, WebSocket upgrade or
// session opening, none of which the limit of authenticated sessions sees.
// Each such connection holds a socket, a task and buffers for up to the
// handshake and first-message deadlines, so their number is bounded.
class OpeningGate {
public:
    static constexpr std::size_t kMaxOpenings = 64;

    // A place in the gate, given back when dropped or released.
    class Slot {
    public:
        Slot() = default;
        Slot(Slot&& o) noexcept : count_(std::move(o.count_)) {}
        Slot& operator=(Slot&& o) noexcept {
            if (this != &o) {
                release();
                count_ = std::move(o.count_);
            }
            return *this;
        }
        ~Slot() { release(); }
        void release() {
            if (auto c = std::move(count_)) c->fetch_sub(1, std::memory_order_acq_rel);
        }

    private:
        friend class OpeningGate;
        explicit Slot(std::shared_ptr<std::atomic<std::size_t>> c) : count_(std::move(c)) {}
        std::shared_ptr<std::atomic<std::size_t>> count_;
    };

    explicit OpeningGate(std::size_t max = kMaxOpenings) : max_(max) {}

    // None when `max` connections are already opening.
    std::optional<Slot> try_enter() {
        std::size_t n = count_->load(std::memory_order_acquire);
        do {
            if (n >= max_) return std::nullopt;
        } while (!count_->compare_exchange_weak(n, n + 1, std::memory_order_acq_rel));
        return Slot(count_);
    }

    std::size_t in_use() const { return count_->load(std::memory_order_acquire); }

private:
    const std::size_t max_;
    std::shared_ptr<std::atomic<std::size_t>> count_ = std::make_shared<std::atomic<std::size_t>>(0);
};

// The process's gate, shared by every listener, old and new.
OpeningGate& opening_gate();

}  // namespace qm::remote
