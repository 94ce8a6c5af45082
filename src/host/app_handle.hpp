#pragma once
#include "host/state_registry.hpp"

namespace qm::host {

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
};

}  // namespace qm::host
