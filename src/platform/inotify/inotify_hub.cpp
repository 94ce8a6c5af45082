/*
 * Turns kernel events on directory watches into handler calls made from one reader thread. The
 * thread reads a batch of events, works out under the mutex who is to hear what, and calls the
 * handlers after letting the mutex go, so a handler can call add or remove without blocking on it.
 * The descriptor table points to registrations by raw pointer, as armed or as anchored, so a
 * registration has to be detached before it is destroyed. Callers of add and the reader share one
 * resolve, which puts a registration in either state.
 */
#include "platform/inotify/inotify_hub.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

namespace qm::platform {
namespace {

// Only changes of a folder's listing matter; content and attribute changes are
// never reported, so they are not asked for and never wake the reader.
constexpr std::uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kMask = kEntryEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The kernel sends IN_UNMOUNT and IN_IGNORED unasked, which is why kMask does not name them.
constexpr std::uint32_t kGoneEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

// Enough steps to follow a path down while its folders appear one by one, few
// enough that a creator and a remover racing on it cannot hold the reader.
constexpr int kMaxResolveSteps = 64;

std::string error_text(int code) {
    char buf[256];
    // This strerror_r returns the text, which may lie in a static string instead of buf, so only
    // the returned pointer is used.
    const char* text = strerror_r(code, buf, sizeof buf);
    return std::string(text) + " (os error " + std::to_string(code) + ")";
}

std::string join(const std::string& dir, std::string_view name) {
    std::string out = dir;
    if (out != "/") out.push_back('/');
    out.append(name);
    return out;
}

// The lexical parent of an absolute path in normal form; nothing for "/".
std::optional<std::string> parent_of(const std::string& path) {
    if (path == "/") return std::nullopt;
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    // "/tmp" has its last slash at 0 and gives "/"; "/a/b" gives "/a".
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The name under `anchor` on the way down to `path` (`anchor` is an ancestor).
std::string_view next_name(const std::string& path, const std::string& anchor) {
    std::string_view rest(path);
    // For "/a/b/c" under "/a" three characters go, leaving "b/c" and so the name "b". The root
    // already ends in its slash, so only one goes.
    rest.remove_prefix(anchor == "/" ? 1 : anchor.size() + 1);
    return rest.substr(0, rest.find('/'));
}

bool is_directory(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, as the watch calls here do, so both judge the same folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

WatchEvent event_of(WatchKind kind, ModifyKind modify, std::string path) {
    WatchEvent e;
    e.kind = kind;
    e.modify = modify;
    e.paths.push_back(std::move(path));
    return e;
}

}  // namespace

std::shared_ptr<InotifyHub> InotifyHub::shared(std::string& error) {
    static std::mutex mutex;
    // Weak, so that this static does not itself keep the hub and its thread alive once the last
    // watcher is gone.
    static std::weak_ptr<InotifyHub> current;
    std::lock_guard<std::mutex> lock(mutex);
    if (auto hub = current.lock()) return hub;

    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        error = error_text(errno);
        return nullptr;
    }
    int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        error = error_text(errno);
        ::close(fd);
        return nullptr;
    }
    // The hub owns both descriptors from here on: if the thread cannot start, the destructor finds
    // nothing to join and just closes them.
    std::shared_ptr<InotifyHub> hub(new InotifyHub(fd, wake));
    try {
        // The thread gets a plain pointer. A shared one would keep the hub alive from within, and
        // the destructor that stops the thread would never run.
        hub->reader_ = std::thread([h = hub.get()] { h->reader_main(); });
    } catch (const std::system_error& e) {
        error = error_text(e.code().value());
        return nullptr;
    }
    pthread_setname_np(hub->reader_.native_handle(), kThreadName);
    current = hub;
    return hub;
}

InotifyHub::InotifyHub(int fd, int wake_fd) : fd_(fd), wake_fd_(wake_fd) {}

InotifyHub::~InotifyHub() {
    if (reader_.joinable()) {
        // The write makes the reader's poll return. The join has to come before the descriptors
        // are closed, since the reader uses them until it ends.
        std::uint64_t one = 1;
        while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        reader_.join();
    }
    ::close(fd_);
    ::close(wake_fd_);
}

InotifyHub::SubscriberId InotifyHub::subscribe(std::shared_ptr<WatchHandler> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    SubscriberId id = next_id_++;
    subscribers_[id].handler = std::move(handler);
    return id;
}

void InotifyHub::unsubscribe(SubscriberId id) {
    std::shared_ptr<WatchHandler> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = subscribers_.find(id);
        if (it == subscribers_.end()) return;
        // The descriptor table still points at these registrations, so they are detached before
        // the erase below frees them.
        for (auto& [path, r] : it->second.registrations) detach(*r);
        handler = std::move(it->second.handler);
        subscribers_.erase(it);
    }
    // Released outside the lock: its last reference may end a channel.
    handler.reset();
}

int InotifyHub::add(SubscriberId id, const std::string& path) {
    if (path.empty() || path[0] != '/') return EINVAL;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = subscribers_.find(id);
    if (it == subscribers_.end()) return EINVAL;
    // Registrations are not counted per path: adding one twice succeeds, and a single remove ends
    // it.
    if (it->second.registrations.count(path)) return 0;
    auto r = std::make_unique<Registration>();
    r->owner = id;
    r->path = path;
    // On an error resolve leaves nothing attached, so r can simply be dropped. On success the
    // table holds its address, which stays the same when the unique_ptr moves into the map.
    if (int err = resolve(*r, true)) return err;
    it->second.registrations.emplace(path, std::move(r));
    return 0;
}

bool InotifyHub::remove(SubscriberId id, const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = subscribers_.find(id);
    if (it == subscribers_.end()) return false;
    auto r = it->second.registrations.find(path);
    if (r == it->second.registrations.end()) return false;
    detach(*r->second);
    it->second.registrations.erase(r);
    return true;
}

// Tries the directory itself, then climbs until an ancestor takes a watch. With only "/a" present,
// "/a/b/c" fails, then "/a/b", and "/a" becomes the anchor, waiting for "b". If "b" has appeared
// by then, the anchor is dropped and the search starts over from the full path.
int InotifyHub::resolve(Registration& r, bool initial) {
    for (int step = 0; step < kMaxResolveSteps; ++step) {
        // For an inode already watched this returns the descriptor in use and replaces its mask;
        // as both calls here pass kMask, the other users notice nothing.
        int wd = inotify_add_watch(fd_, r.path.c_str(), kMask);
        if (wd >= 0) {
            attach(r, wd, true);
            return 0;
        }
        int err = errno;
        if (initial && err != ENOENT) return err;

        std::string anchor = r.path;
        int awd = -1;
        while (auto up = parent_of(anchor)) {
            anchor = std::move(*up);
            awd = inotify_add_watch(fd_, anchor.c_str(), kMask);
            if (awd >= 0) break;
            // If no ancestor takes a watch either, add reports the last refusal met on the climb.
            if (initial) err = errno;
        }
        if (awd < 0) return initial ? err : 0;  // nothing to wait on: stays unarmed
        r.anchor_path = std::move(anchor);
        attach(r, awd, false);
        // The next folder on the way may have appeared before the anchor was in
        // place, and its creation would then never be seen.
        if (err != ENOENT || !is_directory(join(r.anchor_path, next_name(r.path, r.anchor_path)))) return 0;
        detach(r);
    }
    return initial ? ELOOP : 0;
}

void InotifyHub::attach(Registration& r, int wd, bool armed) {
    WdUsers& users = wds_[wd];
    if (armed) {
        r.wd = wd;
        users.armed.push_back(&r);
    } else {
        r.anchor = wd;
        users.anchored.push_back(&r);
    }
}

void InotifyHub::detach(Registration& r) {
    // The field is cleared as it is read, so detaching twice does no harm. At most one of the two
    // is set at a time.
    if (r.wd >= 0) drop_user(std::exchange(r.wd, -1), r, true);
    if (r.anchor >= 0) drop_user(std::exchange(r.anchor, -1), r, false);
}

void InotifyHub::drop_user(int wd, Registration& r, bool armed) {
    auto it = wds_.find(wd);
    if (it == wds_.end()) return;
    auto& list = armed ? it->second.armed : it->second.anchored;
    list.erase(std::remove(list.begin(), list.end(), &r), list.end());
    if (it->second.armed.empty() && it->second.anchored.empty()) {
        // The kernel answers this with an IN_IGNORED for the descriptor, which on_watch_gone drops
        // because the entry is gone by then.
        inotify_rm_watch(fd_, wd);
        wds_.erase(it);
    }
}

void InotifyHub::reader_main() {
    // Aligned because events are read in place. A read fails if the next event does not fit; the
    // largest takes 272 bytes, 16 of header and 256 of name with its null.
    alignas(inotify_event) char buf[64 * 1024];
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    std::string failure;
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            failure = error_text(errno);
            break;
        }
        if (fds[1].revents) return;  // the hub is closing
        if (!(fds[0].revents & POLLIN)) continue;
        ssize_t len = ::read(fd_, buf, sizeof buf);
        if (len < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            failure = error_text(errno);
            break;
        }
        Deliveries out;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (ssize_t at = 0; at < len;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
                process(*ev, out);
                // The length includes the null padding after the name: with a len of 16 the next
                // event starts 32 bytes on.
                at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            }
        }
        // Each pair holds a reference to its handler, so one unsubscribed since the lock was let
        // go is still alive for this call.
        for (auto& [handler, result] : out) {
            try {
                handler->handle(result);
            } catch (...) {
                // A handler's failure concerns its own window only.
            }
        }
    }
    // The instance can no longer be read: every window hears of it once.
    Deliveries out;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [id, s] : subscribers_) out.emplace_back(s.handler, WatchError{failure});
    }
    for (auto& [handler, result] : out) {
        try {
            handler->handle(result);
        } catch (...) {
        }
    }
}

void InotifyHub::process(const inotify_event& ev, Deliveries& out) {
    if (ev.mask & IN_Q_OVERFLOW) {
        // Events were lost, and nobody knows whose: every subscriber reads again.
        for (auto& [id, s] : subscribers_) {
            WatchEvent rescan;
            rescan.kind = WatchKind::Other;
            rescan.rescan = true;
            out.emplace_back(s.handler, std::move(rescan));
        }
        return;
    }
    if (ev.wd < 0) return;
    // The name is padded with nulls up to len, so it is cut at the first one. An event about the
    // watched folder itself has no name.
    if (ev.mask & kEntryEvents) on_entry_event(ev.wd, ev.mask, std::string(ev.name, strnlen(ev.name, ev.len)), out);
    if (ev.mask & kGoneEvents) on_watch_gone(ev.wd, ev.mask, out);
}

void InotifyHub::on_entry_event(int wd, std::uint32_t mask, const std::string& name, Deliveries& out) {
    auto it = wds_.find(wd);
    if (it == wds_.end() || name.empty()) return;  // a descriptor already let go
    // Both halves of a rename become Modify with Name: renaming "x" to "y" inside a watched folder
    // gives one event for "x" and one for "y".
    WatchKind kind = mask & IN_CREATE ? WatchKind::Create : mask & IN_DELETE ? WatchKind::Remove : WatchKind::Modify;
    ModifyKind modify = kind == WatchKind::Modify ? ModifyKind::Name : ModifyKind::Any;
    for (Registration* r : it->second.armed) deliver_to(*r, event_of(kind, modify, join(r->path, name)), out);

    if (!(mask & (IN_CREATE | IN_MOVED_TO))) return;
    // Collected first, because rearm detaches the registration, which changes the anchored list
    // and may erase this whole entry.
    std::vector<Registration*> waiting;
    for (Registration* r : it->second.anchored)
        if (next_name(r->path, r->anchor_path) == name) waiting.push_back(r);
    for (Registration* r : waiting) rearm(*r, out);
}

void InotifyHub::on_watch_gone(int wd, std::uint32_t mask, Deliveries& out) {
    auto it = wds_.find(wd);
    if (it == wds_.end()) return;
    // The entry is taken out before anything is rearmed, since rearming adds to the table. It also
    // means that the IN_IGNORED following a deletion finds no entry, and the removal is reported
    // once.
    WdUsers users = std::move(it->second);
    wds_.erase(it);
    // A moved folder keeps its watch, now on a path nobody asked for. (After a
    // deletion the kernel has ended it already and this call does nothing.)
    if (!(mask & IN_IGNORED)) inotify_rm_watch(fd_, wd);

    for (Registration* r : users.armed) {
        // Cleared so that rearm does not try to let go of a dead descriptor.
        r->wd = -1;
        if (mask & (IN_DELETE_SELF | IN_UNMOUNT)) {
            deliver_to(*r, event_of(WatchKind::Remove, ModifyKind::Any, r->path), out);
        } else if (mask & IN_MOVE_SELF) {
            deliver_to(*r, event_of(WatchKind::Modify, ModifyKind::Name, r->path), out);
        }
    }
    for (Registration* r : users.anchored) r->anchor = -1;
    // This follows the events queued above, so a folder deleted and already made again is reported
    // as Remove, then Create.
    for (Registration* r : users.armed) rearm(*r, out);
    for (Registration* r : users.anchored) rearm(*r, out);
}

void InotifyHub::rearm(Registration& r, Deliveries& out) {
    detach(r);
    // Without initial the result is 0 in every case; r.wd tells whether the directory was armed.
    resolve(r, false);
    // Whatever happened in it before its watch was in place went unseen.
    if (r.wd >= 0) deliver_to(r, event_of(WatchKind::Create, ModifyKind::Any, r.path), out);
}

void InotifyHub::deliver_to(const Registration& r, WatchEvent event, Deliveries& out) {
    auto it = subscribers_.find(r.owner);
    if (it != subscribers_.end() && it->second.handler) out.emplace_back(it->second.handler, std::move(event));
}

}  // namespace qm::platform
