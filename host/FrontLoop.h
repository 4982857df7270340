// One event loop of the front: an io_context run by one thread, with its own
// acceptor on the front's port (SO_REUSEPORT: the kernel spreads new
// connections over the loops). A connection stays on the loop that accepted
// it, so that its work needs no strand. Only the front's units include it.
#pragma once
#include <chrono>
#include <optional>
#include <thread>

#include <boost/asio.hpp>

namespace zorvhost::front {

// The front's sockets and timers name their loop's executor by type: their
// operations then keep no type-erased executor, which makes every pending
// operation, and so every idle connection, smaller.
using LoopExecutor = boost::asio::io_context::executor_type;
using LoopSocket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, LoopExecutor>;
using LoopAcceptor = boost::asio::basic_socket_acceptor<boost::asio::ip::tcp, LoopExecutor>;
using LoopTimer = boost::asio::basic_waitable_timer<std::chrono::steady_clock,
                                                    boost::asio::wait_traits<std::chrono::steady_clock>, LoopExecutor>;

struct FrontLoop {
    // One thread runs it; others (handler threads, stop()) still post to it.
    boost::asio::io_context io{1};
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
    LoopAcceptor acceptor{io.get_executor()};
    LoopTimer acceptRetry{io.get_executor()};
    std::thread thread;
};

}  // namespace zorvhost::front
