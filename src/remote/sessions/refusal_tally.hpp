#pragma once
#include <boost/asio/ip/address.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qm::remote {

// Refused connections, counted so that the audit log tells of them once per
// address per period rather than once each: a peer that reconnects as fast as
// it can is refused thousands of times a second, and a line for each would
// fill the disk. The first refusal of an address that was quiet for a period
// is told at once; the rest are summed and told at the end of each period in
// one line with their count.
class RefusalTally {
public:
    struct Summary {
        std::string event;
        boost::asio::ip::address address;
        std::uint64_t count = 0;
    };

    // Counts one refusal; true when it is to be written now.
    bool note(const std::string& event, const boost::asio::ip::address& address);

    // The refusals counted since the last call and not yet told, in address
    // order. Addresses that were quiet since the last call are forgotten.
    std::vector<Summary> take_summaries();

private:
    std::map<std::pair<std::string, boost::asio::ip::address>, std::uint64_t> untold_;
};

// The detail of a summary line: the address, then " count=" and the number.
std::string refusal_summary_detail(const RefusalTally::Summary& s);

}  // namespace qm::remote
