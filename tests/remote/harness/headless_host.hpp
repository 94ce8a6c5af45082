#pragma once
// The application handle of the harness: no window and no page. Every event
// becomes one line on standard output, where the test reads what the pages
// would have received.
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/json_writer.hpp"
#include "port/app_handle.hpp"

namespace qm::harness {

// Standard output is shared by answers and events from any thread; a line is
// written whole.
class LineOut {
public:
    void write(const std::string& json) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::fwrite(json.data(), 1, json.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

private:
    std::mutex mutex_;
};

class HeadlessHost final : public port::AppHandle {
public:
    explicit HeadlessHost(LineOut& out) : out_(out) {}

    port::StateRegistry& states() override { return states_; }

    bool emit(std::string_view event, std::string payload) override {
        print(event, "", payload);
        std::vector<std::shared_ptr<port::EventCallback>> callbacks;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto& [id, l] : listeners_)
                if (l.first == event) callbacks.push_back(l.second);
        }
        for (auto& cb : callbacks) (*cb)(payload);
        return true;
    }
    bool emit_to(std::string_view label, std::string_view event, std::string payload) override {
        print(event, label, payload);
        return true;
    }
    port::ListenerId listen(std::string event, port::EventCallback callback) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const port::ListenerId id = next_id_++;
        listeners_[id] = {std::move(event), std::make_shared<port::EventCallback>(std::move(callback))};
        return id;
    }
    void unlisten(port::ListenerId id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        listeners_.erase(id);
    }

private:
    void print(std::string_view event, std::string_view target, const std::string& payload) {
        JsonWriter w;
        w.begin_object();
        w.key("event").value(event);
        w.key("target").value(target);
        w.key("payload").raw(payload);
        w.end_object();
        out_.write(w.take());
    }

    LineOut& out_;
    port::StateRegistry states_;
    std::mutex mutex_;
    std::map<port::ListenerId, std::pair<std::string, std::shared_ptr<port::EventCallback>>> listeners_;
    port::ListenerId next_id_ = 1;
};

}  // namespace qm::harness
