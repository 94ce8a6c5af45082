#pragma once
// Internal to the host: running work on the main thread from any thread.
#include <deque>
#include <functional>
#include <mutex>

namespace qm::host {

// Tasks posted from any thread run on the GTK main loop in the order they were
// posted. One idle source drains the whole queue, however many tasks arrive.
class MainQueue {
public:
    void post(std::function<void()> task);
    // True on the thread that runs the main loop.
    static bool on_main_thread();

private:
    static int drain(void* self);
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool scheduled_ = false;
};

}  // namespace qm::host
