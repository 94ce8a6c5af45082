#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "port/dialogs.hpp"
#include "port/state_registry.hpp"

namespace qm::port {

using ListenerId = std::uint64_t;
using EventCallback = std::function<void(const std::string& payload_json)>;

// What the core may ask of the running application, from any thread unless a
// member says otherwise. The GTK host implements it; tests use a fake.
class AppHandle {
public:
    virtual ~AppHandle() = default;

    virtual StateRegistry& states() = 0;

    template <class T>
    T* state() {
        return states().get<T>();
    }

    // Sends an event to every window that listens for it and to every core-side
    // listener. The payload is JSON text from the writer. False when it could not
    // be delivered at all.
    virtual bool emit(std::string_view event, std::string payload_json) = 0;
    // Sends an event to one window; an unknown label is no error.
    virtual bool emit_to(std::string_view label, std::string_view event, std::string payload_json) = 0;

    // Core-side listeners: called on the emitting thread, with no host lock held.
    virtual ListenerId listen(std::string event, EventCallback callback) = 0;
    virtual void unlisten(ListenerId id) = 0;

    // The native-dialog plug-in's dialogs; nullptr when the plug-in was not added.
    virtual DialogService* dialogs() { return nullptr; }
};

}  // namespace qm::port
