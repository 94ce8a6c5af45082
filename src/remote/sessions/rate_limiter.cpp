#include "remote/sessions/rate_limiter.hpp"

namespace qm::remote {

bool RateLimiter::check(const boost::asio::ip::address& address, std::chrono::steady_clock::time_point now) {
    while (!opened_.empty() && now - opened_.front().first >= window_) {
        entries_.erase(opened_.front().second);
        opened_.pop_front();
    }
    auto [it, created] = entries_.try_emplace(address, Entry{now, 0});
    if (created) opened_.emplace_back(now, address);
    if (it->second.count < UINT32_MAX) ++it->second.count;
    return it->second.count <= max_;
}

}  // namespace qm::remote
