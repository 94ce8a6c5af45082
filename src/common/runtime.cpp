#include "common/runtime.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <pthread.h>

#include <thread>

namespace qm {
namespace {

constexpr std::size_t kBlockingThreads = 8;

// The context with the work that keeps its threads from running out of it,
// in one object, so leak checkers see both as kept rather than lost.
struct Runtime {
    explicit Runtime(int threads) : io(threads) {}
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
};

}  // namespace

boost::asio::io_context& runtime() {
    // Never destroyed: its threads run until the process ends.
    static boost::asio::io_context* ctx = [] {
        unsigned n = std::max(1u, std::thread::hardware_concurrency());
        auto* io = &(new Runtime(static_cast<int>(n)))->io;
        for (unsigned i = 0; i < n; ++i) {
            std::thread([io] {
                pthread_setname_np(pthread_self(), "qm-runtime");
                io->run();
            }).detach();
        }
        return io;
    }();
    return *ctx;
}

boost::asio::thread_pool& blocking_pool() {
    static auto* pool = new boost::asio::thread_pool(kBlockingThreads);
    return *pool;
}

}  // namespace qm
