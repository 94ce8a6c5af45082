/*
 * Turns one watch result into the page's own strings for the folders concerned and sends them on.
 * Errors and events that reports_paths turns down stop before the lock is taken. The rest look up
 * their paths with the map locked, so set_watched_dirs cannot swap it halfway through an event.
 */
#include "files/dir_watch_handler.hpp"

#include "files/watch_path.hpp"

namespace qm::files {
namespace {

bool reports_paths(const platform::WatchEvent& e) {
    switch (e.kind) {
        case platform::WatchKind::Any:
        case platform::WatchKind::Create:
        case platform::WatchKind::Remove:
        case platform::WatchKind::Other: return true;
        case platform::WatchKind::Modify: return e.modify == platform::ModifyKind::Name;
        case platform::WatchKind::Access: return false;
    }
    return false;
}

}  // namespace

void DirWatchHandler::handle(const platform::WatchResult& result) { dir_watch_handle_event(*this, result); }

void dir_watch_handle_event(DirWatchHandler& handler, const platform::WatchResult& result) {
    const auto* event = std::get_if<platform::WatchEvent>(&result);
    if (!event) return;
    if (!event->rescan && !reports_paths(*event)) return;

    auto dirs = handler.dirs->lock();
    if (dirs.poisoned()) return;
    // A failed send means the debounce thread has ended: the string is dropped.
    if (event->rescan) {
        for (const auto& [path, text] : *dirs) handler.tx.send(text);
        return;
    }
    // If /a and /a/b are both listed, removing /a/b sends the string of /a and then that of /a/b.
    for (const std::string& path : event->paths) {
        if (auto parent = parent_dir_path(path)) {
            if (auto it = dirs->find(*parent); it != dirs->end()) handler.tx.send(it->second);
        }
        if (auto it = dirs->find(path); it != dirs->end()) handler.tx.send(it->second);
    }
}

}  // namespace qm::files
