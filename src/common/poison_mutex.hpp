#pragma once
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <utility>

namespace qm {

// Marks a mutex that must be held alone: while a thread holds it, it takes no
// other PoisonMutex, and it is taken only by a thread that holds none. The
// parts of the remote-control state are such locks, so no thread can wait on
// one of them while holding another or a lock of the application state.
struct solitary_t {
    explicit solitary_t() = default;
};
inline constexpr solitary_t solitary{};

namespace lock_checks {
inline thread_local int held = 0;           // PoisonMutex guards this thread holds
inline thread_local int solitary_held = 0;  // of which solitary ones

inline void abort_on_violation(const char* what) {
#ifndef NDEBUG
    std::fprintf(stderr, "lock discipline violated: %s\n", what);
    std::abort();
#else
    (void)what;
#endif
}
// Debug builds stop at the first violation; tests may install a recorder.
inline void (*on_violation)(const char* what) = &abort_on_violation;
}  // namespace lock_checks

// A mutex that owns its data and remembers when a holder left by an exception.
// Later lockers still get the data but are told the lock is poisoned, so a
// half-finished update is never mistaken for a consistent one.
template <class T>
class PoisonMutex {
public:
    PoisonMutex() = default;
    explicit PoisonMutex(T value) : data_(std::move(value)) {}
    explicit PoisonMutex(solitary_t, T value = T{}) : data_(std::move(value)), solitary_(true) {}
    PoisonMutex(const PoisonMutex&) = delete;
    PoisonMutex& operator=(const PoisonMutex&) = delete;

    class Guard {
    public:
        explicit Guard(PoisonMutex& m)
            : m_(&m), lock_((check_before_lock(m), m.mutex_)), exceptions_(std::uncaught_exceptions()) {
            ++lock_checks::held;
            if (m.solitary_) ++lock_checks::solitary_held;
        }
        Guard(Guard&& o) noexcept
            : m_(std::exchange(o.m_, nullptr)), lock_(std::move(o.lock_)), exceptions_(o.exceptions_) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (!m_ || !lock_.owns_lock()) return;
            if (std::uncaught_exceptions() > exceptions_) m_->poisoned_ = true;
            note_release();
        }

        bool poisoned() const { return m_->poisoned_; }
        T& operator*() const { return m_->data_; }
        T* operator->() const { return &m_->data_; }
        // Releases the lock early; the guard is unusable afterwards.
        void unlock() {
            if (std::uncaught_exceptions() > exceptions_) m_->poisoned_ = true;
            lock_.unlock();
            note_release();
        }

    private:
        static void check_before_lock(const PoisonMutex& m) {
            if (lock_checks::solitary_held > 0)
                lock_checks::on_violation("a lock was taken while a solitary lock is held");
            else if (m.solitary_ && lock_checks::held > 0)
                lock_checks::on_violation("a solitary lock was taken while another lock is held");
        }
        void note_release() {
            --lock_checks::held;
            if (m_->solitary_) --lock_checks::solitary_held;
        }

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
    const bool solitary_ = false;
};

}  // namespace qm
