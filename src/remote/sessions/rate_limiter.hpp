#pragma once
#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>

namespace qm::remote {

// Connection attempts per IP address in fixed windows: a window opens at an
// address's first attempt and lasts 60 s; its 11th and later attempts are
// refused (and counted, though that changes nothing). Lives as long as the
// program, across switching remote control off and on.
class RateLimiter {
public:
    static constexpr std::chrono::seconds window{60};
    static constexpr std::uint32_t max = 10;

    RateLimiter() = default;
    // Other limits, for tests that must make many connections from one address.
    RateLimiter(std::chrono::steady_clock::duration w, std::uint32_t m) : window_(w), max_(m) {}

    // Counts one attempt at `now`; true when it is allowed. `now` never goes back.
    bool check(const boost::asio::ip::address& address, std::chrono::steady_clock::time_point now);

    // Addresses whose window is still tracked.
    std::size_t tracked() const { return entries_.size(); }

private:
    struct Entry {
        std::chrono::steady_clock::time_point start;
        std::uint32_t count = 0;
    };
    std::chrono::steady_clock::duration window_ = window;
    std::uint32_t max_ = max;
    std::map<boost::asio::ip::address, Entry> entries_;
    // Entries in the order their windows opened, which is also the order they
    // expire in, so forgetting old windows costs nothing per live address.
    std::deque<std::pair<std::chrono::steady_clock::time_point, boost::asio::ip::address>> opened_;
};

}  // namespace qm::remote
