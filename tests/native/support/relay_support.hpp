#pragma once
// Pieces of the relay tests: a stand-in for the pages that can act while an
// event is being sent to it, and a runtime thread for the relays' tasks.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "port/app_handle.hpp"
#include "remote/sessions/session_event.hpp"
#include "support/patience.hpp"

namespace qm::remote::testing {

class PageStandIn final : public port::AppHandle {
public:
    port::StateRegistry& states() override { return states_; }

    struct Sent {
        std::string window;  // empty: every window
        std::string event;
        std::string payload;
    };

    // Runs inside the sending call, as a page on another thread may answer
    // before the sender has even returned.
    std::function<void(const Sent&)> on_emit;
    std::atomic<bool> deliver{true};

    bool emit(std::string_view event, std::string payload) override {
        return record(Sent{"", std::string(event), std::move(payload)});
    }
    bool emit_to(std::string_view window, std::string_view event, std::string payload) override {
        return record(Sent{std::string(window), std::string(event), std::move(payload)});
    }

    // The relays listen for nothing.
    std::uint64_t listen(std::string, port::EventCallback) override { return 0; }
    void unlisten(std::uint64_t) override {}

    std::vector<Sent> sent() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }
    // Waits until `n` events were sent in all.
    bool wait_sent(std::size_t n, std::chrono::milliseconds timeout = qm::test::kPatience) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return sent_.size() >= n; });
    }

private:
    bool record(Sent s) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sent_.push_back(s);
            cv_.notify_all();
        }
        if (on_emit) on_emit(s);
        return deliver;
    }
    port::StateRegistry states_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Sent> sent_;
};

// Two runtime threads, so a task and a page stand-in can run side by side.
class TaskThreads {
public:
    TaskThreads() {
        for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { ctx_.run(); });
    }
    ~TaskThreads() {
        work_.reset();
        for (auto& t : threads_) t.join();
    }
    std::future<void> start(boost::asio::awaitable<void> task) {
        return boost::asio::co_spawn(ctx_, std::move(task), boost::asio::use_future);
    }
    // Starts the task and waits for its end; how long it took.
    std::chrono::steady_clock::duration run(boost::asio::awaitable<void> task) {
        auto begin = std::chrono::steady_clock::now();
        start(std::move(task)).get();
        return std::chrono::steady_clock::now() - begin;
    }

private:
    boost::asio::io_context ctx_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{ctx_.get_executor()};
    std::vector<std::thread> threads_;
};

// The queue's items, taken out.
inline std::vector<SessionEvent> drain(SessionEventQueue& queue) {
    std::vector<SessionEvent> out;
    while (auto e = queue.try_pop()) out.push_back(std::move(*e));
    return out;
}

}  // namespace qm::remote::testing
