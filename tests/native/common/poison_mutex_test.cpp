/*
 * Exercises a mutex that owns its data and remembers when a holder left by an exception. Data is
 * reached through the guard that lock() returns. The last test covers the lock_checks counters and
 * hook, which report a solitary lock held together with another.
 */
#include "common/poison_mutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>
#include <thread>

namespace qm {
namespace {

TEST(PoisonMutex, HolderLeavingByExceptionPoisonsButKeepsData) {
    PoisonMutex<int> m(1);
    {
        auto g = m.lock();
        EXPECT_FALSE(g.poisoned());
        *g = 2;
    }
    EXPECT_FALSE(m.is_poisoned());
    try {
        // Unwinding destroys this guard, which marks the mutex; the value written before the throw
        // stays.
        auto g = m.lock();
        *g = 3;
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    auto g = m.lock();
    EXPECT_TRUE(g.poisoned());
    EXPECT_EQ(*g, 3);
}

TEST(PoisonMutex, LockTakenWhileUnwindingAnotherExceptionDoesNotPoison) {
    PoisonMutex<int> m(0);
    struct LocksInDestructor {
        PoisonMutex<int>* m;
        // The destructor runs during unwinding, so the exception is already in flight when the
        // lock is taken and is not the holder's own.
        ~LocksInDestructor() { auto g = m->lock(); ++*g; }
    };
    try {
        LocksInDestructor l{&m};
        throw std::runtime_error("unrelated");
    } catch (const std::runtime_error&) {
    }
    auto g = m.lock();
    EXPECT_FALSE(g.poisoned());
    EXPECT_EQ(*g, 1);
}

TEST(PoisonMutex, ExcludesOtherThreads) {
    PoisonMutex<long> m(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // The temporary guard lives until the end of the full expression, so the increment
            // happens under the lock.
            for (int i = 0; i < 10000; ++i) ++*m.lock();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(*m.lock(), 40000);
}

// Records violations instead of stopping, for the length of one test.
class LockDisciplineRecorder {
public:
    LockDisciplineRecorder() : previous_(lock_checks::on_violation) {
        seen().clear();
        lock_checks::on_violation = [](const char* what) { seen().push_back(what); };
    }
    ~LockDisciplineRecorder() { lock_checks::on_violation = previous_; }
    // Static, because the hook is a plain function pointer and its lambda can capture nothing.
    static std::vector<std::string>& seen() {
        static std::vector<std::string> v;
        return v;
    }

private:
    void (*previous_)(const char*);
};

TEST(PoisonMutex, SolitaryLockIsNeverHeldTogetherWithAnother) {
    LockDisciplineRecorder recorder;
    PoisonMutex<int> remote_a(solitary), remote_b(solitary, 5);
    PoisonMutex<int> app(0), other(1);
    {
        auto a = remote_a.lock();
        a.unlock();  // released early: the next lock is fine
        auto b = remote_b.lock();
        EXPECT_EQ(*b, 5);
    }
    {
        auto x = app.lock();
        auto y = other.lock();  // two ordinary locks may nest
    }
    EXPECT_TRUE(LockDisciplineRecorder::seen().empty());

    { auto a = remote_a.lock(); auto b = remote_b.lock(); }
    { auto x = app.lock(); auto a = remote_a.lock(); }
    { auto a = remote_a.lock(); auto x = app.lock(); }
    // One report for each of the three pairs: two solitary locks, then a solitary one taken second
    // and first.
    EXPECT_EQ(LockDisciplineRecorder::seen().size(), 3u);
    // Violations were recorded and not fatal, so the locks were still taken and released, and the
    // counters must return to zero.
    EXPECT_EQ(lock_checks::held, 0);
    EXPECT_EQ(lock_checks::solitary_held, 0);
}

}  // namespace
}  // namespace qm
