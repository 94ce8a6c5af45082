#pragma once
// The process's one inotify instance and its reader thread. A user may have only
// 128 inotify instances, shared with every other program, so every window's
// watcher subscribes here instead of opening its own.
//
// Each subscriber registers directories by path. Registrations of one inode share
// its watch descriptor, which is counted so that ending one registration never
// removes a watch another still needs; an event on a shared descriptor goes to
// each registration, which forms the paths from its own registered path.
//
// A registered directory that does not exist, or stops existing, waits on its
// nearest existing ancestor and is armed again as soon as it appears there, with
// a Create event for itself since changes made before arming went unseen.
#include <sys/inotify.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/inotify/dir_watcher.hpp"

namespace qm::platform {

class InotifyHub {
public:
    using SubscriberId = std::uint64_t;

    // The process's hub: made when the first watcher needs it, closed (descriptor
    // and reader thread) when the last one lets go. Nullptr with `error` set when
    // the instance or its thread cannot be made.
    static std::shared_ptr<InotifyHub> shared(std::string& error);

    InotifyHub(const InotifyHub&) = delete;
    InotifyHub& operator=(const InotifyHub&) = delete;
    ~InotifyHub();

    SubscriberId subscribe(std::shared_ptr<WatchHandler> handler);
    // Ends the subscriber's registrations and lets go of its handler (a delivery
    // already under way keeps it until that call returns).
    void unsubscribe(SubscriberId id);

    // Registers an absolute path for a subscriber: 0, or the errno that refused
    // it. A missing directory is registered and waits for its creation.
    int add(SubscriberId id, const std::string& path);
    // False when the subscriber had no registration of `path`.
    bool remove(SubscriberId id, const std::string& path);

    // The thread that calls the handlers, named so it can be told apart.
    static constexpr const char* kThreadName = "qm-inotify";

private:
    struct Registration {
        SubscriberId owner;
        std::string path;
        int wd = -1;      // the directory's own watch, while armed
        int anchor = -1;  // otherwise the watch on its nearest existing ancestor
        std::string anchor_path;
    };
    struct Subscriber {
        std::shared_ptr<WatchHandler> handler;
        std::map<std::string, std::unique_ptr<Registration>> registrations;
    };
    // Everything that holds one watch descriptor (one inode).
    struct WdUsers {
        std::vector<Registration*> armed;
        std::vector<Registration*> anchored;
    };
    using Deliveries = std::vector<std::pair<std::shared_ptr<WatchHandler>, WatchResult>>;

    InotifyHub(int fd, int wake_fd);
    void reader_main();
    void process(const inotify_event& ev, Deliveries& out);
    void on_entry_event(int wd, std::uint32_t mask, const std::string& name, Deliveries& out);
    void on_watch_gone(int wd, std::uint32_t mask, Deliveries& out);
    void deliver_to(const Registration& r, WatchEvent event, Deliveries& out);
    void rearm(Registration& r, Deliveries& out);

    // Arms `r` or anchors it on its nearest existing ancestor. `initial`: refuse
    // (return errno) on anything but a missing directory.
    int resolve(Registration& r, bool initial);
    void attach(Registration& r, int wd, bool armed);
    void detach(Registration& r);
    void drop_user(int wd, Registration& r, bool armed);

    const int fd_;
    const int wake_fd_;
    std::thread reader_;

    std::mutex mutex_;
    SubscriberId next_id_ = 1;
    std::map<SubscriberId, Subscriber> subscribers_;
    std::unordered_map<int, WdUsers> wds_;
};

}  // namespace qm::platform
