#include "common/poison_mutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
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
            for (int i = 0; i < 10000; ++i) ++*m.lock();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(*m.lock(), 40000);
}

}  // namespace
}  // namespace qm
