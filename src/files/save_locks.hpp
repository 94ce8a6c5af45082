#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qm::files {

// One lock per save target, so that two saves of one file in this process (from two
// windows) run one after the other instead of meeting at the shared temporary name.
class SaveLocks {
public:
    class Hold {
    public:
        explicit Hold(std::shared_ptr<std::mutex> m) : mutex_(std::move(m)), lock_(*mutex_) {}

    private:
        std::shared_ptr<std::mutex> mutex_;  // declared first: outlives the lock
        std::unique_lock<std::mutex> lock_;
    };

    // Waits until no other save holds `key`.
    Hold hold(const std::string& key);

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::weak_ptr<std::mutex>> locks_;
};

// The process's save locks.
SaveLocks& save_locks();

// The name under which saves of `target` are serialised: its canonical path, or for a
// file that does not exist yet the canonical path of its folder joined with its name,
// so that two spellings of one file share a lock.
std::string save_lock_key(const std::string& target);

}  // namespace qm::files
