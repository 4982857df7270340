// One event loop of the front: an io_context run by one thread, with its own
// acceptor on the front's port (SO_REUSEPORT: the kernel spreads new
// connections over the loops). A connection stays on the loop that accepted
// it, so that its work needs no strand. Only the front's units include it.
#pragma once
#include <optional>
#include <thread>

#include <boost/asio.hpp>

namespace zorvhost::front {

struct FrontLoop {
    // One thread runs it; others (handler threads, stop()) still post to it.
    boost::asio::io_context io{1};
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
    boost::asio::ip::tcp::acceptor acceptor{io};
    boost::asio::steady_timer acceptRetry{io};
    std::thread thread;
};

}  // namespace zorvhost::front
