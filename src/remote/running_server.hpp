#pragma once
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>

#include "common/latest_cell.hpp"

namespace qm::remote {

class MdnsAdvert;      // the network announcement
class ListenerHandle;  // the accept loop

// What the server holds while remote control is on.
struct RunningServer {
    std::shared_ptr<MdnsAdvert> mdns;       // none in loopback mode or when announcing failed
    boost::asio::ip::tcp::endpoint address;  // what the listener actually bound
    async::LatestSender<bool> shutdown{false};  // true stops the accept loop
    // Stopping or dropping it closes the listening socket at once.
    std::shared_ptr<ListenerHandle> listener;
    // Which switch-on this is; every connection the listener accepts carries it,
    // so one accepted before a switch-off can tell that its server is gone.
    std::uint64_t generation = 0;
};

}  // namespace qm::remote
