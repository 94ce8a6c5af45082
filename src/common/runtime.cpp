#include "common/runtime.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <pthread.h>

#include <thread>

namespace qm {
namespace {

constexpr std::size_t kBlockingThreads = 8;

}  // namespace

boost::asio::io_context& runtime() {
    // Never destroyed: its threads run until the process ends.
    static boost::asio::io_context* ctx = [] {
        unsigned n = std::max(1u, std::thread::hardware_concurrency());
        auto* io = new boost::asio::io_context(static_cast<int>(n));
        auto* guard = new boost::asio::executor_work_guard<boost::asio::io_context::executor_type>(io->get_executor());
        (void)guard;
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
