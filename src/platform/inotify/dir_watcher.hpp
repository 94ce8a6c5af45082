#pragma once
// What a window's directory watching needs of the platform watcher: registrations
// by path, and changes delivered to a handler on the watcher's own thread.
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace qm::platform {

enum class WatchKind { Any, Access, Create, Modify, Remove, Other };
// The nature of a Modify: Name is a rename, reported for the old and the new name.
enum class ModifyKind { Any, Data, Metadata, Name, Other };

struct WatchEvent {
    WatchKind kind = WatchKind::Any;
    ModifyKind modify = ModifyKind::Any;  // meaningful for Modify only
    // Absolute paths of the entries concerned: the registered path joined by "/"
    // with the entry's name.
    std::vector<std::string> paths;
    // Changes may have been missed: everything should be read again.
    bool rescan = false;
};

struct WatchError {
    std::string message;
};

using WatchResult = std::variant<WatchEvent, WatchError>;

// Called on the watcher's thread, one call at a time. The watcher owns it and
// releases it once its thread is done with it.
class WatchHandler {
public:
    virtual ~WatchHandler() = default;
    virtual void handle(const WatchResult& result) = 0;
};

class DirWatcher {
public:
    // Ends every registration. The handler may still be running a call that had
    // begun; it is released when that call returns.
    virtual ~DirWatcher() = default;
    // Registers a directory (one absolute path, in normal form) and answers once
    // it is registered or refused: 0 when registered, else the system's error
    // (ENOSPC: the user's limit of watches is reached).
    virtual int watch(const std::string& path) = 0;
    // Ends the registration of `path`. False when it had none.
    virtual bool unwatch(const std::string& path) = 0;
};

}  // namespace qm::platform
