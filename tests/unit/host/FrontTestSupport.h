// A running HttpFront with a recording handler, and a small loopback client.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HttpFront.h"
#include "LoopbackClient.h"
#include "core/Streams.h"
#include "host/Http.h"

namespace fronttest {

using namespace std::chrono_literals;
using zorvtest::Headers;

constexpr auto kWait = 10s;  // the bound of every wait in these tests

// A client over loopback TCP; every operation ends within kWait.
class Client : public zorvtest::LoopbackClient {
public:
    explicit Client(std::uint16_t port) : LoopbackClient(port, kWait) {}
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

// Raw bytes a client sends and the status the front refuses them with.
struct RefusalCase {
    const char* name;
    std::string raw;
    unsigned status;
};

inline void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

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

    // Sends the bytes (then ends sending when `endSending`): the front
    // answers `status` and closes, hands nothing to the handler, and serves
    // the next connection.
    void expectRefusedAndServingOn(const std::string& raw, unsigned status, bool endSending) {
        {
            Client c(port_);
            ASSERT_TRUE(c.connected());
            if (endSending) {
                ASSERT_FALSE(c.sendRaw(raw));
                c.endSending();
            } else {
                c.sendRaw(raw);  // the server may stop reading early
            }
            auto a = c.read();
            ASSERT_TRUE(a.ok) << a.error.message();
            EXPECT_EQ(a.status, status);
            EXPECT_FALSE(a.keepAlive);
            EXPECT_TRUE(c.closedByServer());
        }
        EXPECT_EQ(recorder_.count(), 0u);
        Client next(port_);
        auto a = next.request("GET", "/after");
        ASSERT_TRUE(a.ok) << a.error.message();
        EXPECT_EQ(a.status, 200);
    }

    // A cap reached by `open` connections, each served once and kept open:
    // `refused` further connections are closed without an answer, the open
    // ones are served again, and once one of them closes a new connection is
    // served (the close reaches the front soon).
    void expectCapHolds(unsigned open, int refused) {
        std::vector<std::unique_ptr<Client>> clients;
        for (unsigned i = 0; i < open; ++i) {
            clients.push_back(std::make_unique<Client>(port_));
            auto a = clients.back()->request("GET", "/open");
            ASSERT_TRUE(a.ok) << i << ": " << a.error.message();
            EXPECT_TRUE(a.keepAlive);
        }
        afterOpen();
        for (int i = 0; i < refused; ++i) {
            Client past(port_);
            ASSERT_TRUE(past.connected());
            past.sendRaw("GET /refused HTTP/1.1\r\nHost: x\r\n\r\n");  // the server may have closed already
            EXPECT_FALSE(past.read().ok) << "a connection past the cap was served";
        }
        for (auto& client : clients) {
            auto a = client->request("GET", "/again");
            ASSERT_TRUE(a.ok) << a.error.message();
            EXPECT_EQ(a.status, 200);
        }
        EXPECT_EQ(recorder_.count(), 2u * open);
        clients.pop_back();
        std::optional<unsigned> status;
        for (int attempt = 0; attempt < 100 && !status; ++attempt) {
            Client next(port_);
            if (auto a = next.request("GET", "/after"); a.ok) status = a.status;
            else std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(status, 200u);
    }
    // Checks of a test once the connections of expectCapHolds are open.
    virtual void afterOpen() {}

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
