#pragma once
#include <boost/asio/ip/address.hpp>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "common/close_signal.hpp"

namespace qm::remote {

// Counts connections that are in their TLS handshake, WebSocket upgrade or
// session opening, none of which the limit of authenticated sessions sees.
// Each such connection holds a socket, a task and buffers for up to the
// handshake and first-message deadlines, so their number is bounded: in all,
// and for each address.
//
// A bound that refuses newcomers can be held: peers that keep it full with
// silent connections, renewed as the deadlines drop them, lock every phone
// out. So a newcomer is never refused here; when the gate is full, an opening
// already in it is dropped to make room: one of the address that holds the
// most places (its own, when the newcomer's address is at its bound); of
// those, one that has not sent a byte yet if there is one; and of those the
// one that made progress least recently. Progress is the accept, the first
// byte and each finished step of the opening (TLS, upgrade). So a phone,
// which speaks at once, is never dropped for connections that sit silent,
// and peers that renew theirs to stay new are held back by the rate limit on
// connection attempts.
class OpeningGate {
public:
    static constexpr std::size_t kMaxOpenings = 64;
    static constexpr std::size_t kMaxOpeningsPerAddress = 4;

private:
    struct Entry {
        boost::asio::ip::address address;
        std::uint64_t progress = 0;  // key in Counts::by_progress while listed
        bool listed = true;
        bool evicted = false;
        bool heard = false;  // the peer has sent something
        std::shared_ptr<async::CloseSignal> dropped = std::make_shared<async::CloseSignal>();
    };
    struct Counts {
        std::mutex mutex;
        std::uint64_t clock = 0;
        std::map<std::uint64_t, std::shared_ptr<Entry>> by_progress;  // least recent first
        std::map<boost::asio::ip::address, std::size_t> per_address;  // only addresses with places
        void unlist(Entry& e);
    };

public:
    // A place in the gate, given back when dropped or released.
    class Slot {
    public:
        Slot() = default;
        Slot(Slot&& o) noexcept = default;
        Slot& operator=(Slot&& o) noexcept {
            if (this != &o) {
                release();
                counts_ = std::move(o.counts_);
                entry_ = std::move(o.entry_);
            }
            return *this;
        }
        ~Slot() { release(); }

        // Gives the place back. False when the gate dropped this opening to
        // make room, in which case the opening must not go on to a session.
        bool release();
        // The opening finished a step: it is the last to be dropped for now.
        void touch();
        // The peer sent its first bytes: a touch, and no longer silent.
        void heard();
        // Raised when the gate drops this opening; the connection then cuts
        // itself. Never raised once released.
        std::shared_ptr<async::CloseSignal> dropped() const;

    private:
        friend class OpeningGate;
        Slot(std::shared_ptr<Counts> c, std::shared_ptr<Entry> e) : counts_(std::move(c)), entry_(std::move(e)) {}
        std::shared_ptr<Counts> counts_;
        std::shared_ptr<Entry> entry_;
    };

    explicit OpeningGate(std::size_t max = kMaxOpenings, std::size_t max_per_address = kMaxOpeningsPerAddress)
        : max_(max), max_per_address_(max_per_address) {}

    // Always a place; drops another opening first when the gate is full, or
    // full for this address.
    Slot enter(const boost::asio::ip::address& from);

    std::size_t in_use() const {
        std::lock_guard<std::mutex> lock(counts_->mutex);
        return counts_->by_progress.size();
    }

private:
    std::shared_ptr<Entry> pick_victim(const boost::asio::ip::address& from) const;

    const std::size_t max_;
    const std::size_t max_per_address_;
    std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

// The process's gate, shared by every listener, old and new.
OpeningGate& opening_gate();

}  // namespace qm::remote
