/*
 * Sets up the watching of one window and later replaces its set of folders. Events go from the
 * platform watcher to the handler, through the channel, to a detached debounce thread. The map of
 * strings is shared with the handler under its own lock, but `watched` is changed here without
 * one, so calls for the same DirWatch must not overlap.
 */
#include "files/dir_watch.hpp"

#include <pthread.h>

#include <cerrno>

#include <system_error>
#include <thread>
#include <utility>

#include "files/fs_watch_debounce.hpp"
#include "files/watch_path.hpp"
#include "platform/inotify/inotify_watcher.hpp"

namespace qm::files {

Result<std::shared_ptr<DirWatch>> create_dir_watcher(std::shared_ptr<port::Channel> on_change,
                                                     const WatcherFactory& make_watcher) {
    auto dirs = std::make_shared<PoisonMutex<DirMap>>();
    auto [tx, rx] = change_channel();
    auto made = make_watcher(std::make_shared<DirWatchHandler>(std::move(tx), dirs));
    if (auto* error = std::get_if<platform::WatchError>(&made)) return AppError::watch(error->message);
    auto watcher = std::move(std::get<std::unique_ptr<platform::DirWatcher>>(made));

    try {
        std::thread thread(fs_watch_thread_main, std::move(rx), std::move(on_change));
        // Named from here so that the name is in place once the command answers.
        pthread_setname_np(thread.native_handle(), kDebounceThreadName);
        thread.detach();
    } catch (const std::system_error& e) {
        // The local watcher is destroyed on this return, so none stays behind without a thread to
        // serve it.
        return AppError::io_errno(e.code().value());
    }
    auto dw = std::make_shared<DirWatch>();
    dw->watcher = std::move(watcher);
    dw->dirs = std::move(dirs);
    return dw;
}

Result<std::shared_ptr<DirWatch>> create_dir_watcher(std::shared_ptr<port::Channel> on_change) {
    return create_dir_watcher(std::move(on_change), platform::create_inotify_watcher);
}

Result<std::vector<std::string>> set_watched_dirs(DirWatch& dw, const std::vector<std::string>& strings) {
    DirMap next;
    std::unordered_set<std::string> wanted;
    for (const std::string& s : strings) {
        std::string key = normalise_dir_path(s);
        next.insert_or_assign(key, std::make_shared<const std::string>(s));
        wanted.insert(std::move(key));
    }
    // The swap below leaves the old map in `next`, so this copy keeps the new strings at hand for
    // the over-limit answer without taking the lock again.
    const DirMap given = next;
    {
        auto dirs = dw.dirs->lock();
        if (dirs.poisoned()) return AppError::state_lock_poisoned();
        // Swapped before any new watch is requested, so that the first event from a new folder
        // already finds its string.
        dirs->swap(next);
    }
    // The old strings (now in `next`) are released here, outside the lock.
    next.clear();

    // With A and B watched and B and C wanted, A is unwatched, B is kept untouched and C is
    // requested. Unwatching comes first so that what it frees can serve the new requests.
    std::unordered_set<std::string> kept;
    for (const std::string& path : dw.watched) {
        if (wanted.count(path)) {
            kept.insert(path);
        } else {
            dw.watcher->unwatch(path);  // a failure changes nothing the page could act on
        }
    }
    std::vector<std::string> over_limit;
    for (const std::string& path : wanted) {
        if (kept.count(path)) continue;
        const int err = dw.watcher->watch(path);
        if (err == 0) {
            kept.insert(path);
        } else if (err == ENOSPC) {
            over_limit.push_back(*given.at(path));
        }
    }
    dw.watched = std::move(kept);
    return over_limit;
}

}  // namespace qm::files
