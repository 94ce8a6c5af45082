/*
 * Waits without a deadline for a first string, then gathers distinct ones until a deadline fixed
 * at that moment and sends them in arrival order; the thread entry point owns the receiver and
 * channel that the loop borrows by reference.
 */
#include "files/fs_watch_debounce.hpp"

#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/json_writer.hpp"

namespace qm::files {

void fs_watch_debounce_loop(ChangeSource& rx, port::Channel& on_change) {
    for (;;) {
        Received first = rx.recv();
        if (first.status != Received::Status::Value) return;
        const auto deadline = rx.now() + kDebounce;
        std::vector<DirString> batch{first.value};
        // Holds views, so batch must keep each string while this set is in use.
        std::unordered_set<std::string_view> seen{*first.value};
        for (;;) {
            Received next = rx.recv_until(deadline);
            if (next.status == Received::Status::Closed) return;
            if (next.status == Received::Status::Timeout) break;
            if (seen.insert(*next.value).second) batch.push_back(std::move(next.value));
        }
        JsonWriter w;
        w.begin_array();
        for (const DirString& s : batch) w.value(*s);
        w.end_array();
        if (!on_change.send_json(w.take())) return;
    }
}

void fs_watch_thread_main(ChangeReceiver rx, std::shared_ptr<port::Channel> on_change) {
    fs_watch_debounce_loop(rx, *on_change);
}

}  // namespace qm::files
