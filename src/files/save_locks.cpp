#include "files/save_locks.hpp"

#include <optional>
#include <string_view>

#include "files/canonical_path.hpp"
#include "files/path_components.hpp"

namespace qm::files {

SaveLocks::Hold SaveLocks::hold(const std::string& key) {
    std::shared_ptr<std::mutex> m;
    {
        std::lock_guard guard(mutex_);
        // Forget the locks no save holds any more, so the table stays as small as
        // the number of saves in flight.
        std::erase_if(locks_, [](const auto& kv) { return kv.second.expired(); });
        std::weak_ptr<std::mutex>& slot = locks_[key];
        m = slot.lock();
        if (!m) {
            m = std::make_shared<std::mutex>();
            slot = m;
        }
    }
    return Hold(std::move(m));
}

SaveLocks& save_locks() {
    static SaveLocks* locks = new SaveLocks();  // never destroyed: saves may run at exit
    return *locks;
}

std::string save_lock_key(const std::string& target) {
    if (auto full = canonical_path(target)) return *full;
    LastComponent last = last_component(target);
    if (last.kind == LastComponent::Kind::Normal) {
        std::string folder(last.rest.empty() ? std::string_view(".") : last.rest);
        if (auto full = canonical_path(folder)) return join_path(*full, last.name);
    }
    return target;
}

}  // namespace qm::files
