#pragma once
#include <exception>
#include <mutex>
#include <utility>

namespace qm {

// A mutex that owns its data and remembers when a holder left by an exception.
// Later lockers still get the data but are told the lock is poisoned, so a
// half-finished update is never mistaken for a consistent one.
template <class T>
class PoisonMutex {
public:
    PoisonMutex() = default;
    explicit PoisonMutex(T value) : data_(std::move(value)) {}
    PoisonMutex(const PoisonMutex&) = delete;
    PoisonMutex& operator=(const PoisonMutex&) = delete;

    class Guard {
    public:
        explicit Guard(PoisonMutex& m)
            : m_(&m), lock_(m.mutex_), exceptions_(std::uncaught_exceptions()) {}
        Guard(Guard&& o) noexcept
            : m_(std::exchange(o.m_, nullptr)), lock_(std::move(o.lock_)), exceptions_(o.exceptions_) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (m_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) m_->poisoned_ = true;
        }

        bool poisoned() const { return m_->poisoned_; }
        T& operator*() const { return m_->data_; }
        T* operator->() const { return &m_->data_; }
        // Releases the lock early; the guard is unusable afterwards.
        void unlock() {
            if (std::uncaught_exceptions() > exceptions_) m_->poisoned_ = true;
            lock_.unlock();
        }

    private:
        PoisonMutex* m_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    Guard lock() { return Guard(*this); }

    // Whether a holder has ever left by an exception (a racy snapshot).
    bool is_poisoned() const { return poisoned_; }

    // For tests of the paths that must cope with a poisoned lock.
    void poison_for_test() {
        std::lock_guard<std::mutex> g(mutex_);
        poisoned_ = true;
    }

private:
    std::mutex mutex_;
    T data_{};
    bool poisoned_ = false;
};

}  // namespace qm
