/*
 * Collects tasks under a mutex and runs them in batches from a GLib idle source, which post adds
 * only when none is outstanding.
 */
#include "host/main_queue.hpp"

#include <glib.h>

namespace qm::host {

void MainQueue::post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    if (!scheduled_) {
        scheduled_ = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
    }
}

bool MainQueue::on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

int MainQueue::drain(void* self) {
    auto* q = static_cast<MainQueue*>(self);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(q->mutex_);
        batch.swap(q->tasks_);
        q->scheduled_ = false;
    }
    // Runs without the lock, so a task may itself post; that work goes into a later batch.
    for (auto& task : batch) task();
    return G_SOURCE_REMOVE;
}

}  // namespace qm::host
