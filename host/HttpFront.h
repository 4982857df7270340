// The HTTP front of the host: accepts HTTP/1.1 connections, turns each
// exchange into the host's request object, runs the handler (on the I/O
// thread that read the request, or on a pool of handler threads) and writes
// the answer back.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Publication.h"
#include "core/Component.h"
#include "host/Answer.h"
#include "host/Http.h"

namespace zorvhost {

// Serves one request: given the host's request object and a response
// factory, returns the answer (an object made by that factory). May block.
using RequestHandler =
    std::function<core::ComPtr<core::IUnknown>(host::IHttpRequest* request, host::IResponseFactory* factory)>;

class HttpFront {
public:
    struct Settings {
        std::string address = "127.0.0.1";  // an IP address or a host name
        std::uint16_t port = 8080;          // 0: any free port, see port()
        // Event loops, each with its own thread and acceptor; a connection stays on the loop that accepted it.
        unsigned ioThreads = 1;
        // The handler runs on the loop's thread that read the request, without a
        // hand-off; while it runs, the loop's other connections wait. For
        // handlers that wait long (the library's worker mode, where a request
        // waits for the connection's single worker thread): false, and a pool
        // of handlerThreads runs them while the loops go on with their I/O.
        bool handlersOnIoThreads = false;
        unsigned handlerThreads = 4;  // with handlersOnIoThreads false
        std::size_t headerLimit = 16 * 1024;        // larger headers answer 431
        std::size_t spoolThreshold = 1024 * 1024;   // request bodies beyond it go to a temporary file
        std::chrono::milliseconds idleTimeout{15000};  // keep-alive wait, and the longest stall of a read or write
        // How far a request body may lag behind the publication's least body rate at its start.
        std::chrono::milliseconds bodyRateGrace{5000};
        std::chrono::milliseconds stopTimeout{30000};  // stop() closes connections still busy after it
        // How long stop() still waits, after that close, for handlers to return.
        std::chrono::milliseconds closeTimeout{5000};
    };

    // The body limit, the caps on connections, the body's deadline and least
    // rate and the added headers come from the publication.
    HttpFront(Settings settings, Publication publication, RequestHandler handler);
    ~HttpFront();  // stops
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    // Binds, listens and starts the threads. Throws core::Exception when the
    // address cannot be bound.
    void start();
    // Stops accepting, lets requests in flight finish and be answered, closes
    // idle connections and returns when all threads are done: true. A
    // connection still busy after stopTimeout is closed; a handler still
    // running closeTimeout after that is left to finish on its own thread
    // (its answer goes nowhere), and stop() returns false. The front's state
    // lives until such handlers have returned, also when the front is
    // destroyed meanwhile; what the handler itself uses is the caller's to
    // keep (or the process ends without releasing it). Not to be called from
    // a handler.
    bool stop();

    // The bound address and port (valid after start()).
    std::string address() const;
    std::uint16_t port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zorvhost
