#pragma once
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace qm::port {

// Managed state keyed by type: one value per type, at a stable address, owned by
// the registry for the life of the process. Values are registered before the
// application is built and only looked up afterwards, so lookups need no lock.
class StateRegistry {
public:
    template <class T>
    void manage(std::unique_ptr<T> value) {
        auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value)));
        if (!inserted) {
            std::fputs("state for this type is already managed\n", stderr);
            std::abort();
        }
    }

    // The registered value, or nullptr when no value of that type was registered.
    template <class T>
    T* get() const {
        auto it = values_.find(std::type_index(typeid(T)));
        return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace qm::port
