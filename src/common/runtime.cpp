#include "common/runtime.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <pthread.h>

#include <thread>

namespace qm {
namespace {

constexpr std::size_t kBlockingThreads = 8;

}  // namespace

boost::asio::io_context& runtime() {
    // Never destroyed: its threads run until the process ends. The work guard
    // is kept reachable beside the context, so leak checkers see both in use.
    struct Runtime {
        explicit Runtime(int threads) : io(threads), work(io.get_executor()) {}
        boost::asio::io_context io;
        boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    };
    static Runtime* rt = [] {
        unsigned n = std::max(1u, std::thread::hardware_concurrency());
        auto* r = new Runtime(static_cast<int>(n));
        for (unsigned i = 0; i < n; ++i) {
            std::thread([io = &r->io] {
                pthread_setname_np(pthread_self(), "qm-runtime");
                io->run();
            }).detach();
        }
        return r;
    }();
    return rt->io;
}

boost::asio::thread_pool& blocking_pool() {
    static auto* pool = new boost::asio::thread_pool(kBlockingThreads);
    return *pool;
}

}  // namespace qm
