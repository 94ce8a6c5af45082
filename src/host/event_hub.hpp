#pragma once
// Internal to the host: who listens for which event.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "port/app_handle.hpp"
#include "port/channel.hpp"

namespace qm::host {

// Page listeners (a window's page listening through a channel) and core-side
// listeners, by event name. Callable from any thread; no lock is held while a
// listener runs or a message is queued.
class EventHub {
public:
    port::ListenerId listen_page(std::string label, std::string event, std::shared_ptr<port::Channel> channel);
    void unlisten_page(const std::string& label, port::ListenerId id);
    port::ListenerId listen_core(std::string event, port::EventCallback callback);
    void unlisten_core(port::ListenerId id);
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
        std::shared_ptr<port::Channel> channel;
    };
    struct CoreListener {
        std::string event;
        std::shared_ptr<port::EventCallback> callback;
    };
    std::mutex mutex_;
    std::atomic<port::ListenerId> next_id_{1};
    std::map<port::ListenerId, PageListener> pages_;
    std::map<port::ListenerId, CoreListener> core_;
};

}  // namespace qm::host
