/*
 * Stands in for the application around a command: FakeHost::call packs a request with a recording
 * answer sink and channel binder, and the test then reads what the code under test did with them.
 * Events go to FakeHost, which stores them and, for emit, also runs the matching listeners on the
 * emitting thread. The recorders that can be waited on share one pattern: a mutex guards the
 * record, a new entry notifies a condition variable, and a wait returns false if its timeout
 * passes first. Switches such as `full`, `fail_emits` and `with_dialogs` let a test provoke
 * refusals.
 */
#pragma once
// A host for tests: records emitted events, answers and channel messages, with no
// GTK and no page. Thread-safe where the real host is.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "port/app_handle.hpp"
#include "host/request.hpp"
#include "patience.hpp"

namespace qm::test {

struct Emitted {
    std::string target;  // "" for every window
    std::string event;
    std::string payload;
};

class FakeChannel final : public port::Channel {
public:
    // The plain sends ignore `full` and fail only on a closed channel; just the try_ variants
    // report Full.
    bool send_json(std::string json) override { return record(std::move(json)) == port::SendStatus::Sent; }
    bool send_bytes(std::span<const std::uint8_t> bytes) override {
        return record(std::string(bytes.begin(), bytes.end())) == port::SendStatus::Sent;
    }
    port::SendStatus try_send_bytes(std::span<const std::uint8_t> bytes) override {
        // Closed wins over Full, so a sender that retries while the channel is full learns that it
        // can stop.
        if (full) return closed_ ? port::SendStatus::Closed : port::SendStatus::Full;
        return record(std::string(bytes.begin(), bytes.end()));
    }
    port::SendStatus try_send_json(std::string json) override {
        if (full) return closed_ ? port::SendStatus::Closed : port::SendStatus::Full;
        return record(std::move(json));
    }
    // True means only that the channel is not closed. After a timeout it may still be full, so the
    // caller has to try its send again and be ready for another Full.
    bool wait_for_room(std::chrono::milliseconds timeout) override {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, timeout, [&] { return !full || closed_; });
        return !closed_;
    }
    bool closed() const override { return closed_; }

    void close() {
        // The flag is atomic, yet it is set under the mutex: otherwise a waiter that had just
        // tested its condition but was not yet asleep could miss the notification.
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        cv_.notify_all();
    }
    // Use this to make room while someone waits. Storing to `full` directly affects later try_
    // sends but wakes nobody in wait_for_room.
    void set_full(bool f) {
        std::lock_guard<std::mutex> lock(mutex_);
        full = f;
        cv_.notify_all();
    }
    std::vector<std::string> messages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    // Waits until at least n messages arrived.
    bool wait_for(std::size_t n, std::chrono::milliseconds timeout = kPatience) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return messages_.size() >= n; });
    }

    std::atomic<bool> full{false};

private:
    port::SendStatus record(std::string m) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Tested under the lock that close() takes, so no message is added once close() has
        // returned.
        if (closed_) return port::SendStatus::Closed;
        messages_.push_back(std::move(m));
        cv_.notify_all();
        return port::SendStatus::Sent;
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> messages_;
    std::atomic<bool> closed_{false};
};

class FakeBinder final : public host::ChannelBinder {
public:
    std::shared_ptr<port::Channel> bind(std::uint64_t id) override {
        auto ch = std::make_shared<FakeChannel>();
        std::lock_guard<std::mutex> lock(mutex_);
        // Binding an id again replaces the entry. The earlier channel lives on with whoever holds
        // it, but channel(id) then finds only the new one.
        bound[id] = ch;
        return ch;
    }
    // Null if the id was never bound, which lets a test check that no channel was asked for.
    std::shared_ptr<FakeChannel> channel(std::uint64_t id) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = bound.find(id);
        return it == bound.end() ? nullptr : it->second;
    }
    std::map<std::uint64_t, std::shared_ptr<FakeChannel>> bound;

private:
    std::mutex mutex_;
};

// Records the one answer of a request.
class Answer final : public host::AnswerSink {
public:
    void answer(bool ok, std::string json) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counts every call, so a second answer shows as 2, while `ok` and `json` hold the latest
        // one.
        ++count;
        this->ok = ok;
        this->json = std::move(json);
        cv_.notify_all();
    }
    bool wait(std::chrono::milliseconds timeout = kPatience) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return count > 0; });
    }
    int count = 0;
    bool ok = false;
    std::string json;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
};

// Records the open-file dialogs asked for; a test answers them in order.
class FakeDialogs final : public port::DialogService {
public:
    void pick_file(port::OpenFileDialog dialog, port::FileChosen done) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // `titles` only grows while open_ shrinks with each answer, so wait_opened(2) holds after
        // the second dialog even if the first is already closed.
        titles.push_back(dialog.title);
        open_.push_back(std::move(done));
        cv_.notify_all();
    }
    // Waits until n dialogs have been opened in all.
    bool wait_opened(std::size_t n, std::chrono::milliseconds timeout = kPatience) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return titles.size() >= n; });
    }
    // Closes the oldest open dialog with this outcome.
    void answer(std::optional<std::string> path) {
        port::FileChosen done;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done = std::move(open_.front());
            open_.erase(open_.begin());
        }
        // Called after the lock is released, because the callback may ask for the next dialog and
        // pick_file takes the same mutex.
        done(std::move(path));
    }
    std::vector<std::string> titles;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<port::FileChosen> open_;
};

class FakeHost final : public port::AppHandle {
public:
    port::StateRegistry& states() override { return states_; }
    port::DialogService* dialogs() override { return with_dialogs ? &fake_dialogs : nullptr; }

    bool emit(std::string_view event, std::string payload) override {
        // Callbacks are collected under the lock and run after it, so a listener may itself emit,
        // listen or unlisten without a deadlock. The shared pointers keep a callback alive if it
        // is removed meanwhile; it can then still run once after unlisten.
        std::vector<std::shared_ptr<port::EventCallback>> callbacks;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A failed emit leaves no trace: nothing is recorded and no listener runs.
            if (fail_emits) return false;
            emitted_.push_back({"", std::string(event), payload});
            for (auto& [id, l] : listeners_)
                if (l.first == event) callbacks.push_back(l.second);
            cv_.notify_all();
        }
        for (auto& cb : callbacks) (*cb)(payload);
        return true;
    }
    // Only records the event with its window label; unlike emit, it calls no listeners.
    bool emit_to(std::string_view label, std::string_view event, std::string payload) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fail_emits) return false;
        emitted_.push_back({std::string(label), std::string(event), std::move(payload)});
        cv_.notify_all();
        return true;
    }
    port::ListenerId listen(std::string event, port::EventCallback callback) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Ids start at 1 and are not reused, so a late unlisten cannot remove a newer listener.
        port::ListenerId id = next_id_++;
        listeners_[id] = {std::move(event), std::make_shared<port::EventCallback>(std::move(callback))};
        return id;
    }
    void unlisten(port::ListenerId id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        listeners_.erase(id);
    }

    std::vector<Emitted> emitted() {
        std::lock_guard<std::mutex> lock(mutex_);
        return emitted_;
    }
    std::size_t count(std::string_view event) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t n = 0;
        for (auto& e : emitted_) n += e.event == event;
        return n;
    }
    bool wait_for(std::string_view event, std::size_t n, std::chrono::milliseconds timeout = kPatience) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] {
            std::size_t c = 0;
            for (auto& e : emitted_) c += e.event == event;
            return c >= n;
        });
    }

    // A request as the page would send it, with its answer recorded.
    struct Call {
        host::Request request;
        std::shared_ptr<Answer> answer;
        std::shared_ptr<FakeBinder> binder;
    };
    // The request and the returned Call share the same answer and binder. The test can move the
    // request into the code under test and still wait on `answer` or look up channels.
    static Call call(std::string cmd, std::string payload, std::string label = "main") {
        auto answer = std::make_shared<Answer>();
        auto binder = std::make_shared<FakeBinder>();
        return Call{host::Request{std::move(cmd), std::move(payload), std::move(label), host::Responder(answer), binder},
                    answer, binder};
    }

    std::atomic<bool> fail_emits{false};
    bool with_dialogs = true;
    FakeDialogs fake_dialogs;

private:
    port::StateRegistry states_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Emitted> emitted_;
    std::map<port::ListenerId, std::pair<std::string, std::shared_ptr<port::EventCallback>>> listeners_;
    port::ListenerId next_id_ = 1;
};

}  // namespace qm::test
