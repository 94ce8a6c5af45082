#pragma once
#include <memory>
#include <mutex>
#include <vector>

#include "platform/owned_fd.hpp"
#include "remote/mdns/mdns_interface.hpp"
#include "remote/mdns/mdns_service.hpp"
#include "remote/mdns/responder_core.hpp"

namespace qm::remote::mdns {

// The running responder: its socket, its protocol state and a thread of its
// own that serves both. The thread is never joined: it holds the daemon and
// ends soon after the withdrawal.
class MdnsDaemon {
public:
    // Opens the socket, joins the group on the interfaces that can, and starts
    // the thread. None on any failure, or when no interface is left.
    static std::shared_ptr<MdnsDaemon> start(MdnsService service, std::vector<MdnsInterface> interfaces);

    // Sends the goodbyes and closes the socket before returning, so that a
    // responder started next never hears this one; tells the thread to end
    // but does not wait for it. Later calls do nothing.
    void withdraw();

    MdnsDaemon(const MdnsDaemon&) = delete;
    MdnsDaemon& operator=(const MdnsDaemon&) = delete;

private:
    MdnsDaemon(ResponderCore core, std::vector<MdnsInterface> interfaces, platform::OwnedFd socket,
               platform::OwnedFd wake);
    void run();
    bool serve_once();  // false once withdrawn
    void send_all(const std::vector<Outgoing>& datagrams);

    std::mutex mutex_;  // the core and the socket; the thread takes it only between waits
    ResponderCore core_;
    const std::vector<MdnsInterface> interfaces_;
    platform::OwnedFd socket_;
    const platform::OwnedFd wake_;  // an eventfd: written once, at the withdrawal
    bool stopped_ = false;
};

}  // namespace qm::remote::mdns
