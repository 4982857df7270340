// A running HttpFront with a recording handler, and a small loopback client.
#pragma once
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HttpFront.h"
#include "core/Streams.h"
#include "host/Http.h"

namespace fronttest {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

constexpr auto kWait = 10s;  // the bound of every wait in these tests

// A client over loopback TCP; every operation ends within kWait.
class Client {
public:
    explicit Client(std::uint16_t port) : stream_(io_) {
        error_ = run([&](auto done) {
            stream_.async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port),
                                  [done](beast::error_code ec) { done(ec, 0); });
        });
    }

    bool connected() const { return !error_; }
    beast::error_code error() const { return error_; }

    beast::error_code sendRaw(std::string_view bytes) {
        return run([&](auto done) { net::async_write(stream_, net::buffer(bytes.data(), bytes.size()), done); });
    }

    beast::error_code send(http::request<http::string_body> request) {
        request.prepare_payload();
        return run([&](auto done) { http::async_write(stream_, request, done); });
    }

    // Ends the sending side: the server sees the end of what the client sends.
    void endSending() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    }

    // Reads one answer; `ok` false when the connection failed or closed first.
    struct Answer {
        bool ok = false;
        beast::error_code error;
        http::response<http::string_body> message;
    };
    Answer read(bool toHead = false) {
        http::response_parser<http::string_body> parser;
        parser.body_limit(boost::none);
        parser.skip(toHead);
        Answer a;
        a.error = run([&](auto done) { http::async_read(stream_, buffer_, parser, done); });
        a.ok = !a.error;
        if (a.ok) a.message = parser.release();
        return a;
    }

    Answer request(http::verb verb, std::string target, std::string body = {},
                   std::vector<std::pair<std::string, std::string>> headers = {}) {
        http::request<http::string_body> r(verb, target, 11);
        r.set(http::field::host, "127.0.0.1");
        for (auto& [n, v] : headers) r.insert(n, v);
        r.body() = std::move(body);
        if (auto ec = send(std::move(r))) return Answer{false, ec, {}};
        return read(verb == http::verb::head);
    }

    // True when the server closes the connection (end of stream or reset) before kWait.
    bool closedByServer() {
        char byte;
        beast::error_code ec = run([&](auto done) { stream_.async_read_some(net::buffer(&byte, 1), done); });
        return ec && ec != beast::error::timeout;
    }

private:
    template <class Start>
    beast::error_code run(Start start) {
        beast::error_code result = net::error::would_block;
        stream_.expires_after(kWait);
        start([&result](beast::error_code ec, std::size_t) { result = ec; });
        io_.restart();
        io_.run();
        return result;
    }

    net::io_context io_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    beast::error_code error_;
};

// Records every request object the front hands over and answers as `respond` says.
class RecordingHandler {
public:
    using Respond = std::function<void(host::IHttpRequest*, host::IHttpResponse*)>;

    zorvhost::RequestHandler handler() {
        return [this](host::IHttpRequest* request, host::IResponseFactory* factory) {
            Respond respond;
            {
                std::lock_guard lock(mutex_);
                requests_.emplace_back(request);
                respond = respond_;
                changed_.notify_all();
            }
            auto answer = factory->newAnswer();
            auto response = answer.as<host::IHttpResponse>();
            if (respond) {
                respond(request, response.get());
            } else {
                response->setStatus(200);
                response->setContentType(u"text/plain", u"utf-8");
                response->getBodyWriter()->write("ok", 2);
            }
            answer->finish();
            return core::ComPtr<core::IUnknown>(answer);
        };
    }

    void respondWith(Respond respond) {
        std::lock_guard lock(mutex_);
        respond_ = std::move(respond);
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }
    core::ComPtr<host::IHttpRequest> request(std::size_t i) {
        std::lock_guard lock(mutex_);
        return i < requests_.size() ? requests_[i] : nullptr;
    }
    core::ComPtr<host::IHttpRequest> last() {
        std::lock_guard lock(mutex_);
        return requests_.empty() ? nullptr : requests_.back();
    }
    bool waitForCount(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kWait, [&] { return requests_.size() >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<core::ComPtr<host::IHttpRequest>> requests_;
    Respond respond_;
};

// Narrow text of a request header; "<absent>" when the request has none.
inline std::string header(host::IHttpRequest* request, const char* name) {
    core::NString value;
    return request->getHeaderNarrow(name, value) ? std::string(value) : std::string("<absent>");
}

inline std::string bodyOf(host::IHttpRequest* request) {
    auto body = request->getBody();
    return body ? core::read_all(body.get()) : std::string();
}

inline std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    return s;
}

// A front on 127.0.0.1 with a free port, started per test.
class FrontTest : public ::testing::Test {
protected:
    void startFront(zorvhost::Publication publication = testPublication(),
                    zorvhost::HttpFront::Settings settings = testSettings()) {
        front_ = std::make_unique<zorvhost::HttpFront>(settings, std::move(publication), recorder_.handler());
        front_->start();
        port_ = front_->port();
    }
    void TearDown() override {
        if (front_) front_->stop();
    }

    static zorvhost::Publication testPublication() {
        zorvhost::Publication p;
        p.connectString = "File=\"/srv/infobases/test\";";
        p.applicationName = "FrontTest";
        p.bodyLimit = 4 * 1024 * 1024;
        p.headers = {{"Ovra-ZoneInfo", "zone-5"}};
        return p;
    }
    static zorvhost::HttpFront::Settings testSettings() {
        zorvhost::HttpFront::Settings s;
        s.address = "127.0.0.1";
        s.port = 0;
        s.ioThreads = 2;
        s.handlerThreads = 2;
        return s;
    }

    RecordingHandler recorder_;
    std::unique_ptr<zorvhost::HttpFront> front_;
    std::uint16_t port_ = 0;
};

}  // namespace fronttest
