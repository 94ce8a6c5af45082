#include "remote/server/listener.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <future>

#include "common/runtime.hpp"
#include "remote/audit_log.hpp"
#include "remote/remote_state.hpp"
#include "remote/server/opening_gate.hpp"
#include "remote/server/serve_connection.hpp"
#include "remote/server/tls_config.hpp"
#include "remote/sessions/sessions.hpp"

namespace qm::remote {

namespace asio = boost::asio;
using asio::ip::tcp;
using Strand = asio::strand<asio::io_context::executor_type>;

// Most sessions at once; a connection beyond them is refused at its accept.
constexpr std::size_t kMaxSessions = 4;
// After a failed accept (out of descriptors, most likely) the loop rests
// before trying again rather than spinning on the same error.
constexpr std::chrono::milliseconds kAcceptRetryPause{100};

struct ListenerCore {
    ListenerCore(Strand s, tcp::acceptor a, std::shared_ptr<asio::ssl::context> t, ServerApp app, std::uint64_t g)
        : strand(std::move(s)), acceptor(std::move(a)), tls(std::move(t)), app(std::move(app)), generation(g) {}
    Strand strand;  // the acceptor is used on it only
    tcp::acceptor acceptor;
    std::shared_ptr<asio::ssl::context> tls;
    ServerApp app;
    std::uint64_t generation;
};

OpeningGate& opening_gate() {
    static OpeningGate* gate = new OpeningGate();  // used by detached tasks until the process ends
    return *gate;
}

namespace {

AppError io_error(const boost::system::error_code& ec) {
    if (ec.category() == boost::system::system_category()) return AppError::io_errno(ec.value());
    return AppError::io_message(ec.message());
}

// True once the loop must end: true was sent, or the sender is gone.
bool shutdown_requested(async::LatestReceiver<bool>& shutdown) {
    if (shutdown.is_closed()) return true;
    return shutdown.has_changed() && shutdown.borrow_and_update();
}

asio::awaitable<void> accept_loop(std::shared_ptr<ListenerCore> core, async::LatestReceiver<bool> shutdown) {
    using namespace asio::experimental::awaitable_operators;
    RemoteState& state = *core->app.state;
    // Refusals counted since the last summary are told at each period's end.
    asio::steady_timer summary(core->strand, state.tuning.refusal_summary);
    while (!shutdown_requested(shutdown) && core->acceptor.is_open()) {
        // Each connection gets a strand of its own for its handshake and session.
        asio::any_io_executor connection_executor = asio::make_strand(runtime());
        auto accepted = core->acceptor.async_accept(connection_executor, asio::as_tuple(asio::use_awaitable));
        auto changed = shutdown.async_wait_changed(asio::as_tuple(asio::use_awaitable));
        auto period_ended = summary.async_wait(asio::as_tuple(asio::use_awaitable));
        auto which = co_await (std::move(accepted) || std::move(changed) || std::move(period_ended));
        if (which.index() == 1) continue;
        if (which.index() == 2) {
            if (!core->acceptor.is_open()) break;
            audit_refusal_summaries(state);
            summary.expires_after(state.tuning.refusal_summary);
            continue;
        }

        auto [ec, socket] = std::get<0>(std::move(which));
        // A connection accepted just before stop() closed the acceptor is
        // dropped: once stop() has returned, nothing here may touch the state.
        if (!core->acceptor.is_open()) break;
        if (ec) {
            asio::steady_timer pause(core->strand, kAcceptRetryPause);
            co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            continue;
        }
        boost::system::error_code peer_ec;
        const tcp::endpoint peer = socket.remote_endpoint(peer_ec);
        if (peer_ec) continue;
        if (!admit_connection(core->app, peer.address())) continue;
        // Only an admitted connection takes a place among the openings: one
        // the rate limit refused must not push out another's.
        OpeningGate::Slot opening = opening_gate().enter(peer.address());
        asio::co_spawn(socket.get_executor(),
                       serve_connection(std::move(socket), peer, core->app, core->tls, core->generation,
                                        std::move(opening)),
                       asio::detached);
    }
    boost::system::error_code ignored;
    core->acceptor.close(ignored);
}

}  // namespace

void ListenerHandle::stop() {
    auto core = std::move(core_);
    if (!core) return;
    auto close = [core] {
        boost::system::error_code ignored;
        core->acceptor.close(ignored);
    };
    if (core->strand.running_in_this_thread()) return close();
    std::promise<void> done;
    auto finished = done.get_future();
    asio::post(core->strand, [&close, &done] {
        close();
        done.set_value();
    });
    finished.wait();
}

boost::system::error_code bind_listener(tcp::acceptor& acceptor, const tcp::endpoint& address, bool loopback) {
    auto attempt = [&acceptor](const tcp::endpoint& at) {
        boost::system::error_code ec;
        acceptor.open(tcp::v4(), ec);
        if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) acceptor.bind(at, ec);
        if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            boost::system::error_code ignored;
            acceptor.close(ignored);
        }
        return ec;
    };
    const auto first = attempt(address);
    if (!first || address.port() == 0) return first;
    const asio::ip::address ip = loopback ? asio::ip::address(asio::ip::address_v4::loopback())
                                          : asio::ip::address(asio::ip::address_v4::any());
    return attempt(tcp::endpoint(ip, 0));
}

namespace {

// Audits a refusal now when it is its address's first for a while; otherwise
// it is counted for the next summary.
void audit_refusal(RemoteState& state, const std::string& event, const asio::ip::address& peer) {
    bool now = true;
    {
        auto tally = state.refusals.lock();
        if (!tally.poisoned()) now = tally->note(event, peer);
        else tally.unlock();
    }
    if (now) append_audit_line(state, event, peer.to_string());
}

}  // namespace

void audit_refusal_summaries(RemoteState& state) {
    std::vector<RefusalTally::Summary> summaries;
    {
        auto tally = state.refusals.lock();
        if (tally.poisoned()) return tally.unlock();
        summaries = tally->take_summaries();
    }
    for (const auto& s : summaries) append_audit_line(state, s.event, refusal_summary_detail(s));
}

bool admit_connection(const ServerApp& app, const asio::ip::address& peer) {
    RemoteState& state = *app.state;
    if (!check_rate_limit(state, peer)) {
        audit_refusal(state, "rate_limited", peer);
        return false;
    }
    if (session_count(state) < kMaxSessions) return true;
    audit_refusal(state, "refused_busy", peer);
    return false;
}

Result<StartedListener> start_listener(const ServerApp& app, const RemoteConfig& config,
                                       std::shared_ptr<const TlsIdentity> identity,
                                       async::LatestReceiver<bool> shutdown, std::uint64_t generation) {
    auto tls = make_server_tls_context(*identity);
    if (!tls) return tls.error();

    const bool loopback = config.bind == BindMode::Loopback;
    const asio::ip::address ip = loopback ? asio::ip::address(asio::ip::address_v4::loopback())
                                          : asio::ip::address(asio::ip::address_v4::any());
    Strand strand = asio::make_strand(runtime());
    // Nothing else sees the acceptor until the loop starts, so it is bound here,
    // on the caller's thread; a bind finishes or fails at once.
    tcp::acceptor acceptor(strand);
    if (auto ec = bind_listener(acceptor, tcp::endpoint(ip, config.port), loopback)) return io_error(ec);
    boost::system::error_code ec;
    const tcp::endpoint bound = acceptor.local_endpoint(ec);
    if (ec) return io_error(ec);

    auto core = std::make_shared<ListenerCore>(strand, std::move(acceptor), std::move(*tls), app, generation);
    asio::co_spawn(strand, accept_loop(core, std::move(shutdown)), asio::detached);
    return StartedListener{bound, std::make_shared<ListenerHandle>(core)};
}

}  // namespace qm::remote
