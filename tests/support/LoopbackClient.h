// An HTTP/1.1 client over loopback TCP for the tests of the HTTP front. Its
// Beast and Asio code is in LoopbackClient.cpp, compiled once, so that the
// tests that use it compile without them.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvtest {

using Headers = std::vector<std::pair<std::string, std::string>>;

// How an operation ended: false when it succeeded, else why it failed.
class Outcome {
public:
    Outcome() = default;
    explicit Outcome(std::string failure) : failure_(std::move(failure)) {}
    explicit operator bool() const { return !failure_.empty(); }
    const std::string& message() const { return failure_; }

private:
    std::string failure_;
};

// A connection to 127.0.0.1; every operation ends within `wait`.
class LoopbackClient {
public:
    LoopbackClient(std::uint16_t port, std::chrono::milliseconds wait);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const;
    const Outcome& connectOutcome() const;

    Outcome sendRaw(std::string_view bytes);
    // Ends the sending side: the server sees the end of what the client sends.
    void endSending();

    // One answer; `ok` false when the connection failed or closed first.
    struct Answer {
        bool ok = false;
        Outcome error;
        unsigned status = 0;
        bool keepAlive = false;
        Headers headers;  // in the order they came
        std::string body;
        // The value of the first header of the name (compared without regard to case); empty when none.
        std::string header(std::string_view name) const;
    };
    // Reads one answer; `toHead` for the answer to a HEAD request (no body follows).
    Answer read(bool toHead = false);
    // Sends a request (with Host and the length of its body) and reads its answer.
    Answer request(std::string_view method, std::string_view target, std::string body = {}, const Headers& headers = {});
    // True when the server closes the connection (end of stream or reset) within the wait.
    bool closedByServer();
    // How many bytes the server sent that wait to be read; reads nothing.
    std::size_t bytesWaiting();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zorvtest
