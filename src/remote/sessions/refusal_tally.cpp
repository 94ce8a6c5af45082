#include "remote/sessions/refusal_tally.hpp"

namespace qm::remote {

bool RefusalTally::note(const std::string& event, const boost::asio::ip::address& address) {
    auto [it, fresh] = untold_.try_emplace({event, address}, 0);
    if (!fresh) ++it->second;
    return fresh;
}

std::vector<RefusalTally::Summary> RefusalTally::take_summaries() {
    std::vector<Summary> out;
    for (auto it = untold_.begin(); it != untold_.end();) {
        if (it->second == 0) {
            it = untold_.erase(it);
            continue;
        }
        out.push_back({it->first.first, it->first.second, it->second});
        // Kept, so that the next period's refusals are summed as well.
        it->second = 0;
        ++it;
    }
    return out;
}

std::string refusal_summary_detail(const RefusalTally::Summary& s) {
    return s.address.to_string() + " count=" + std::to_string(s.count);
}

}  // namespace qm::remote
