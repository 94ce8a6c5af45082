#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/app_error.hpp"
#include "common/latest_cell.hpp"
#include "common/oneshot.hpp"
#include "common/poison_mutex.hpp"
#include "remote/crypto/tls_identity.hpp"
#include "remote/devices/device.hpp"
#include "remote/pairing/pairing_code.hpp"
#include "remote/panes/created_pane.hpp"
#include "remote/panes/pane_snapshot.hpp"
#include "remote/panes/roster.hpp"
#include "remote/remote_config.hpp"
#include "remote/remote_tuning.hpp"
#include "remote/running_server.hpp"
#include "remote/sessions/active_session.hpp"
#include "remote/sessions/rate_limiter.hpp"
#include "remote/sessions/refusal_tally.hpp"

namespace qm::remote {

// The one state of the remote-control service, made at start-up and kept for
// the life of the process. Each part has a lock of its own, and every one of
// them is solitary: code holds at most one of them at a time and never one
// together with a lock of the application state, so the event-loop thread and
// the server's tasks never wait on two locks.
struct RemoteState {
    RemoteState(std::optional<std::string> dir, RemoteTuning tuning_)
        : remote_dir(std::move(dir)), tuning(std::move(tuning_)) {}
    RemoteState(const RemoteState&) = delete;
    RemoteState& operator=(const RemoteState&) = delete;

    // "quillmere/remote" in the user's configuration folder; none when no
    // private folder exists, and then switching on fails. Never changes.
    const std::optional<std::string> remote_dir;
    const RemoteTuning tuning;

    // The flat pane list the sessions read; it carries its own synchronisation.
    async::LatestSender<PaneList> pane_list_tx{std::make_shared<const std::vector<PaneInfo>>()};

    PoisonMutex<std::optional<RunningServer>> server{solitary};  // present exactly while on
    PoisonMutex<std::shared_ptr<const TlsIdentity>> identity{solitary};
    PoisonMutex<PublishedRoster> roster{solitary};
    PoisonMutex<std::map<std::uint64_t, async::OneShotSender<PaneSnapshot>>> pending_snapshots{solitary};
    PoisonMutex<std::map<std::uint64_t, async::OneShotSender<bool>>> pending_pairings{solitary};
    PoisonMutex<std::map<std::uint64_t, async::OneShotSender<CreatedPane>>> pending_creations{solitary};
    PoisonMutex<DeviceRegistry> device_registry{solitary};
    PoisonMutex<std::optional<PairingCode>> pairing{solitary};
    PoisonMutex<RateLimiter> rate_limiter{solitary, RateLimiter(tuning.rate_window, tuning.rate_max)};
    PoisonMutex<RefusalTally> refusals{solitary};  // admission's refusals not yet in the audit log
    PoisonMutex<std::vector<ActiveSession>> sessions{solitary};  // in connection order
    PoisonMutex<RemoteConfig> config{solitary};

    // One sequence for session, pairing-request and snapshot-request ids,
    // starting at 1; an id is never handed out twice.
    std::uint64_t next_id() { return id_counter_.fetch_add(1, std::memory_order_relaxed); }

    // A new generation for each switch-on; a sequence of its own.
    std::uint64_t next_server_generation() { return generation_counter_.fetch_add(1, std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> id_counter_{1};
    std::atomic<std::uint64_t> generation_counter_{1};
};

// The state at start-up: remote control off, the default configuration, and
// the folder worked out from the environment. Touches no disk.
std::unique_ptr<RemoteState> remote_state_new();

// True while a server runs; false also when that lock is poisoned.
bool is_remote_enabled(RemoteState& state);

// True while the server of that switch-on runs; false when it was switched
// off or on anew since, and when the lock is poisoned.
bool is_current_server(RemoteState& state, std::uint64_t generation);

// A copy of the configuration; the default when its lock is poisoned.
RemoteConfig current_remote_config(RemoteState& state);

// Releases a poisoned guard and gives the command error "state lock poisoned".
template <class Guard>
AppError poisoned_lock_error(Guard& guard) {
    guard.unlock();
    return AppError::state_lock_poisoned();
}

}  // namespace qm::remote
