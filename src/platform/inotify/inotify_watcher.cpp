/*
 * Gives each window a thin watcher that passes its calls to the shared hub under a subscriber id
 * of its own. Creating one fetches the hub and subscribes the handler; destroying it unsubscribes.
 */
#include "platform/inotify/inotify_watcher.hpp"

#include <string>
#include <utility>

#include "platform/inotify/inotify_hub.hpp"

namespace qm::platform {
namespace {

class InotifyWatcher final : public DirWatcher {
public:
    // The id has to come from this same hub, as each hub counts its own.
    InotifyWatcher(std::shared_ptr<InotifyHub> hub, InotifyHub::SubscriberId id) : hub_(std::move(hub)), id_(id) {}
    // The last watcher to go closes the instance and ends its reader thread.
    ~InotifyWatcher() override { hub_->unsubscribe(id_); }

    int watch(const std::string& path) override { return hub_->add(id_, path); }
    bool unwatch(const std::string& path) override { return hub_->remove(id_, path); }

private:
    std::shared_ptr<InotifyHub> hub_;
    InotifyHub::SubscriberId id_;
};

}  // namespace

std::variant<std::unique_ptr<DirWatcher>, WatchError> create_inotify_watcher(std::shared_ptr<WatchHandler> handler) {
    std::string error;
    auto hub = InotifyHub::shared(error);
    // Without a hub nothing was subscribed, so there is nothing to undo.
    if (!hub) return WatchError{error};
    auto id = hub->subscribe(std::move(handler));
    return std::unique_ptr<DirWatcher>(std::make_unique<InotifyWatcher>(std::move(hub), id));
}

}  // namespace qm::platform
