#pragma once
#include <boost/asio/ip/address.hpp>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qm::remote {

// Counts connections that are in their TLS handshake, WebSocket upgrade or
// session opening, none of which the limit of authenticated sessions sees.
// Each such connection holds a socket, a task and buffers for up to the
// handshake and first-message deadlines, so their number is bounded: in all,
// and for each address, so that a few addresses cannot hold every place
// while a phone elsewhere is refused.
class OpeningGate {
public:
    static constexpr std::size_t kMaxOpenings = 64;
    static constexpr std::size_t kMaxOpeningsPerAddress = 4;

private:
    struct Counts {
        std::mutex mutex;
        std::size_t total = 0;
        std::map<boost::asio::ip::address, std::size_t> per_address;  // only addresses with places
    };

public:
    // A place in the gate, given back when dropped or released.
    class Slot {
    public:
        Slot() = default;
        Slot(Slot&& o) noexcept : counts_(std::move(o.counts_)), address_(o.address_) {}
        Slot& operator=(Slot&& o) noexcept {
            if (this != &o) {
                release();
                counts_ = std::move(o.counts_);
                address_ = o.address_;
            }
            return *this;
        }
        ~Slot() { release(); }
        void release() {
            auto c = std::move(counts_);
            if (!c) return;
            std::lock_guard<std::mutex> lock(c->mutex);
            --c->total;
            auto it = c->per_address.find(address_);
            if (it != c->per_address.end() && --it->second == 0) c->per_address.erase(it);
        }

    private:
        friend class OpeningGate;
        Slot(std::shared_ptr<Counts> c, boost::asio::ip::address a) : counts_(std::move(c)), address_(a) {}
        std::shared_ptr<Counts> counts_;
        boost::asio::ip::address address_;
    };

    explicit OpeningGate(std::size_t max = kMaxOpenings, std::size_t max_per_address = kMaxOpeningsPerAddress)
        : max_(max), max_per_address_(max_per_address) {}

    // None when `max` connections are already opening, or `max_per_address`
    // from this address.
    std::optional<Slot> try_enter(const boost::asio::ip::address& from) {
        std::lock_guard<std::mutex> lock(counts_->mutex);
        if (counts_->total >= max_) return std::nullopt;
        std::size_t& mine = counts_->per_address[from];
        if (mine >= max_per_address_) return std::nullopt;
        ++mine;
        ++counts_->total;
        return Slot(counts_, from);
    }

    std::size_t in_use() const {
        std::lock_guard<std::mutex> lock(counts_->mutex);
        return counts_->total;
    }

private:
    const std::size_t max_;
    const std::size_t max_per_address_;
    std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

// The process's gate, shared by every listener, old and new.
OpeningGate& opening_gate();

}  // namespace qm::remote
