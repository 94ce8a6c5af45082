#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

namespace qm {

// The shared asynchronous runtime: one io_context run by one thread per logical
// processor, made on first use and kept until the process ends.
boost::asio::io_context& runtime();

// A pool of its own for blocking file work, so a slow disk or an open dialog
// never holds a runtime thread.
boost::asio::thread_pool& blocking_pool();

}  // namespace qm
