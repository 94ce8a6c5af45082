#pragma once
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/app_error.hpp"
#include "common/latest_cell.hpp"
#include "remote/crypto/tls_identity.hpp"
#include "remote/remote_config.hpp"
#include "remote/server_app.hpp"

namespace qm::remote {

struct ListenerCore;

// The running accept loop as its owner sees it. Stopping it closes the
// listening socket before stop() returns, so switching on again at once gets
// the same port back. Dropping the handle stops it too.
class ListenerHandle {
public:
    explicit ListenerHandle(std::shared_ptr<ListenerCore> core) : core_(std::move(core)) {}
    ListenerHandle(const ListenerHandle&) = delete;
    ListenerHandle& operator=(const ListenerHandle&) = delete;
    ~ListenerHandle() { stop(); }

    // Idempotent. Waits on the runtime: never call it from a runtime thread.
    void stop();

private:
    std::shared_ptr<ListenerCore> core_;
};

struct StartedListener {
    boost::asio::ip::tcp::endpoint address;  // what was actually bound
    std::shared_ptr<ListenerHandle> handle;
};

// Builds the TLS configuration, binds, and starts the accept loop, which runs
// until the shutdown channel holds true or is closed, or the handle stops it.
// Every connection it accepts carries `generation`, the switch-on it belongs
// to. Errors: "remote control: " + OpenSSL's message; "io error: " + the
// system's when no port can be bound.
Result<StartedListener> start_listener(const ServerApp& app, const RemoteConfig& config,
                                       std::shared_ptr<const TlsIdentity> identity,
                                       async::LatestReceiver<bool> shutdown, std::uint64_t generation);

// start_listener's signature, so tests can put a failing listener in its place.
using StartListener = std::function<Result<StartedListener>(const ServerApp&, const RemoteConfig&,
                                                            std::shared_ptr<const TlsIdentity>,
                                                            async::LatestReceiver<bool>, std::uint64_t)>;

// Opens, binds (SO_REUSEADDR, never SO_REUSEPORT) and listens on `address`;
// when that fails on a port other than 0, tries once more on port 0 at the same
// IP address. The error is the last attempt's.
boost::system::error_code bind_listener(boost::asio::ip::tcp::acceptor& acceptor,
                                        const boost::asio::ip::tcp::endpoint& address, bool loopback);

// The accept loop's decision for a new connection from `peer`: the rate limit
// first (refused: audit "rate_limited"), then fewer than 4 sessions (refused:
// audit "refused_busy"). A refusal's line is written only when the address was
// quiet for a while; later ones are counted for audit_refusal_summaries.
bool admit_connection(const ServerApp& app, const boost::asio::ip::address& peer);

// One line per address and kind for the refusals counted and not yet told:
// the event, and as detail the address, " count=" and their number. The
// accept loop calls it once per summary period.
void audit_refusal_summaries(RemoteState& state);

}  // namespace qm::remote
