/*
 * Lets a test play the platform beneath create_dir_watcher. The test keeps a shared log and passes
 * a factory made from it; the watcher that factory builds writes its requests to the log, and
 * events go in through the handler stored there. The log is shared, so it can still be read after
 * the watcher has gone. A second factory builds no watcher and answers with an error.
 */
#pragma once
// A platform watcher that records its requests and refuses chosen paths; the
// test drives its handler directly.
#include <memory>
#include <mutex>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "files/dir_watch.hpp"

namespace qm::files::test {

struct FakeWatcherLog {
    std::mutex mutex;
    std::vector<std::string> calls;  // "watch /a", "unwatch /b"
    // Keyed by the path as the watcher receives it, so a page's "/full/" is refused under "/full".
    std::map<std::string, int> refuse;  // path -> the error its watch answers
    std::shared_ptr<platform::WatchHandler> handler;
    // Rises by one with each watcher made on this log and falls when one is destroyed.
    int alive = 0;

    std::vector<std::string> take_calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(calls, {});
    }
};

class FakeWatcher final : public platform::DirWatcher {
public:
    explicit FakeWatcher(std::shared_ptr<FakeWatcherLog> log) : log_(std::move(log)) { ++log_->alive; }
    // The log outlives the watcher. If it kept the handler, the change sender inside would stay
    // alive and the debounce thread would not see its channel close.
    ~FakeWatcher() override {
        std::lock_guard<std::mutex> lock(log_->mutex);
        log_->handler.reset();
        --log_->alive;
    }
    int watch(const std::string& path) override {
        std::lock_guard<std::mutex> lock(log_->mutex);
        log_->calls.push_back("watch " + path);
        auto refused = log_->refuse.find(path);
        // Zero means registered; other values are error numbers such as ENOENT. The call is
        // recorded either way.
        return refused == log_->refuse.end() ? 0 : refused->second;
    }
    bool unwatch(const std::string& path) override {
        std::lock_guard<std::mutex> lock(log_->mutex);
        log_->calls.push_back("unwatch " + path);
        return true;
    }

private:
    std::shared_ptr<FakeWatcherLog> log_;
};

inline WatcherFactory fake_factory(std::shared_ptr<FakeWatcherLog> log) {
    return [log](std::shared_ptr<platform::WatchHandler> handler)
               -> std::variant<std::unique_ptr<platform::DirWatcher>, platform::WatchError> {
        log->handler = std::move(handler);
        return std::unique_ptr<platform::DirWatcher>(std::make_unique<FakeWatcher>(log));
    };
}

inline WatcherFactory failing_factory(std::string message) {
    return [message](std::shared_ptr<platform::WatchHandler>)
               -> std::variant<std::unique_ptr<platform::DirWatcher>, platform::WatchError> {
        return platform::WatchError{message};
    };
}

}  // namespace qm::files::test
