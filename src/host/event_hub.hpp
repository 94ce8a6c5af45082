#pragma once
// Internal to the host: who listens for which event.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "host/app_handle.hpp"
#include "host/channel.hpp"

namespace qm::host {

// Page listeners (a window's page listening through a channel) and core-side
// listeners, by event name. Callable from any thread; no lock is held while a
// listener runs or a message is queued.
class EventHub {
public:
    ListenerId listen_page(std::string label, std::string event, std::shared_ptr<Channel> channel);
    void unlisten_page(const std::string& label, ListenerId id);
    ListenerId listen_core(std::string event, EventCallback callback);
    void unlisten_core(ListenerId id);
    // Whether a page of window `label` listens for `event` on a channel still open.
    bool has_page_listener(std::string_view label, std::string_view event);
    // The window is gone or shows a new page: its listeners go.
    void drop_window(const std::string& label);

    // Delivers to every listener of `event` (or only to the pages of window
    // `only_label` when given; core listeners hear every emit that is not
    // addressed to one window).
    void emit(std::string_view event, const std::string& payload_json, const std::string* only_label);

    // Event names are made of letters, digits, "-", "/", ":" and "_".
    static bool valid_name(std::string_view event);

private:
    struct PageListener {
        std::string label, event;
        std::shared_ptr<Channel> channel;
    };
    struct CoreListener {
        std::string event;
        std::shared_ptr<EventCallback> callback;
    };
    std::mutex mutex_;
    std::atomic<ListenerId> next_id_{1};
    std::map<ListenerId, PageListener> pages_;
    std::map<ListenerId, CoreListener> core_;
};

}  // namespace qm::host
