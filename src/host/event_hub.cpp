/*
 * Keeps page and core listeners in two maps, both guarded by one mutex, and delivers events to
 * them. Ids come from one counter shared by both maps, so an id is never used in both. emit copies
 * the matching listeners under the lock and calls them after releasing it, so a listener may
 * itself listen, unlisten or emit without a deadlock.
 */
#include "host/event_hub.hpp"

#include <vector>

#include "common/json_writer.hpp"

namespace qm::host {

bool EventHub::valid_name(std::string_view event) {
    if (event.empty()) return false;
    for (char c : event) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

port::ListenerId EventHub::listen_page(std::string label, std::string event, std::shared_ptr<port::Channel> channel) {
    port::ListenerId id = next_id_++;
    std::lock_guard<std::mutex> lock(mutex_);
    pages_.emplace(id, PageListener{std::move(label), std::move(event), std::move(channel)});
    return id;
}

void EventHub::unlisten_page(const std::string& label, port::ListenerId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pages_.find(id);
    // Ids run on across windows, so the label has to match as well; otherwise one page could end
    // another window's listener.
    if (it != pages_.end() && it->second.label == label) pages_.erase(it);
}

port::ListenerId EventHub::listen_core(std::string event, port::EventCallback callback) {
    port::ListenerId id = next_id_++;
    std::lock_guard<std::mutex> lock(mutex_);
    // The callback is held through a shared_ptr so that emit can keep it alive after unlisten_core
    // has erased the entry.
    core_.emplace(id, CoreListener{std::move(event), std::make_shared<port::EventCallback>(std::move(callback))});
    return id;
}

void EventHub::unlisten_core(port::ListenerId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    core_.erase(id);
}

bool EventHub::has_page_listener(std::string_view label, std::string_view event) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A closed channel does not count: request_close would otherwise leave the closing to a page
    // that can no longer answer. closed() runs under the lock, so it must not call back into the
    // hub.
    for (const auto& [id, l] : pages_)
        if (l.label == label && l.event == event && !l.channel->closed()) return true;
    return false;
}

void EventHub::drop_window(const std::string& label) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(pages_, [&](const auto& entry) { return entry.second.label == label; });
}

// A listener removed after the copy is taken can still get this one event. Core callbacks run on
// the emitting thread, after the pages have been sent theirs.
void EventHub::emit(std::string_view event, const std::string& payload_json, const std::string* only_label) {
    std::vector<std::pair<port::ListenerId, std::shared_ptr<port::Channel>>> pages;
    std::vector<std::shared_ptr<port::EventCallback>> core;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [id, l] : pages_)
            if (l.event == event && (!only_label || l.label == *only_label)) pages.emplace_back(id, l.channel);
        if (!only_label)
            for (const auto& [id, l] : core_)
                if (l.event == event) core.push_back(l.callback);
    }
    for (auto& [id, channel] : pages) {
        JsonWriter w;
        // The payload is inserted as it stands, so it must already be valid JSON. Listener 7 of
        // "saved" with payload null gets the event "saved", the id 7 and the payload null in one
        // object.
        w.begin_object().key("event").value(event).key("id").value(id).key("payload").raw(payload_json).end_object();
        channel->send_json(w.take());
    }
    for (auto& callback : core) (*callback)(payload_json);
}

}  // namespace qm::host
