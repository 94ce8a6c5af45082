#pragma once
#include <memory>
#include <string>

#include "common/keyed_hash.hpp"
#include "common/poison_mutex.hpp"
#include "files/change_channel.hpp"
#include "platform/inotify/dir_watcher.hpp"

namespace qm::files {

// Normalised directory path -> the directory string exactly as the page gave it.
using DirMap = KeyedMap<DirString>;
using SharedDirMap = std::shared_ptr<PoisonMutex<DirMap>>;

// What the platform watcher calls for a window: it turns each change into the
// window's directory strings concerned and sends them to the debounce thread.
struct DirWatchHandler final : platform::WatchHandler {
    DirWatchHandler(ChangeSender tx, SharedDirMap dirs) : tx(std::move(tx)), dirs(std::move(dirs)) {}
    void handle(const platform::WatchResult& result) override;

    ChangeSender tx;
    SharedDirMap dirs;
};

// Errors are ignored. A rescan reports every directory of the map. Otherwise a
// created, removed or renamed entry (and a change of unknown nature) reports its
// folder and, when it is itself a listed directory, itself; content, attribute
// and access changes report nothing. Sends happen under the map's lock.
void dir_watch_handle_event(DirWatchHandler& handler, const platform::WatchResult& result);

}  // namespace qm::files
