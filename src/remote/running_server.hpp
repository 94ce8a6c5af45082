#pragma once
#include <boost/asio/ip/tcp.hpp>
#include <memory>

#include "common/latest_cell.hpp"

namespace qm::remote {

class MdnsAdvert;  // the network announcement

// What the server holds while remote control is on.
struct RunningServer {
    std::shared_ptr<MdnsAdvert> mdns;       // none in loopback mode or when announcing failed
    boost::asio::ip::tcp::endpoint address;  // what the listener actually bound
    async::LatestSender<bool> shutdown{false};  // true stops the accept loop
};

}  // namespace qm::remote
