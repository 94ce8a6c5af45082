#include "remote/mdns/mdns_daemon.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/random.hpp"
#include "remote/mdns/mdns_socket.hpp"

namespace qm::remote::mdns {
namespace {

// Datagrams read per turn, so that a flood cannot hold back due sends.
constexpr int max_reads_per_turn = 64;

}  // namespace

MdnsDaemon::MdnsDaemon(ResponderCore core, std::vector<MdnsInterface> interfaces, platform::OwnedFd socket,
                       platform::OwnedFd wake)
    : core_(std::move(core)), interfaces_(std::move(interfaces)), socket_(std::move(socket)), wake_(std::move(wake)) {}

std::shared_ptr<MdnsDaemon> MdnsDaemon::start(MdnsService service, std::vector<MdnsInterface> interfaces) {
    auto socket = open_mdns_socket(interfaces);
    if (!socket) return nullptr;
    platform::OwnedFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) return nullptr;
    ResponderCore core(std::move(service), interfaces, platform::random_u64(), ResponderCore::Clock::now());
    std::shared_ptr<MdnsDaemon> daemon(
        new MdnsDaemon(std::move(core), std::move(interfaces), std::move(*socket), std::move(wake)));
    try {
        std::thread thread([daemon] { daemon->run(); });
        ::pthread_setname_np(thread.native_handle(), "qm-mdns");
        thread.detach();
    } catch (const std::system_error&) {
        return nullptr;  // no thread: the socket closes with the daemon
    }
    return daemon;
}

void MdnsDaemon::send_all(const std::vector<Outgoing>& datagrams) {
    for (const auto& d : datagrams) {
        auto itf = std::find_if(interfaces_.begin(), interfaces_.end(),
                                [&](const MdnsInterface& i) { return i.index == d.interface_index; });
        if (itf != interfaces_.end()) send_datagram(socket_.get(), *itf, d);
    }
}

void MdnsDaemon::run() {
    while (serve_once()) {
    }
}

bool MdnsDaemon::serve_once() {
    int timeout_ms = -1;
    int socket_fd = -1;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return false;
        const auto now = ResponderCore::Clock::now();
        send_all(core_.take_due(now));
        if (auto next = core_.next_due()) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
            timeout_ms = static_cast<int>(std::clamp<decltype(wait)>(wait, 0, 60'000));
        }
        socket_fd = socket_.get();
    }
    // The withdrawal may close the socket while this waits (its number may
    // even be reused by then): it also writes the eventfd, so the wait ends
    // at once, and the socket is touched again only after the check below.
    pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {socket_fd, POLLIN, 0}};
    ::poll(fds, 2, timeout_ms);
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    if (fds[1].revents & POLLIN) {
        for (int i = 0; i < max_reads_per_turn; ++i) {
            auto d = receive_datagram(socket_.get());
            if (!d) break;
            core_.receive(*d, ResponderCore::Clock::now());
        }
    }
    return true;
}

void MdnsDaemon::withdraw() {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    send_all(core_.withdraw());
    socket_.reset();
    stopped_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
}

}  // namespace qm::remote::mdns
