// Answers written at once while the socket takes them, the rest when the
// client reads: an answer larger than the socket's buffers to a client that
// does not read holds up no other connection of the loop.
#include <thread>

#include "FrontTestSupport.h"

namespace fronttest {
namespace {

TEST_F(FrontTest, AnAnswerTheClientDoesNotReadYetHoldsUpNoOtherConnection) {
    const std::string large = pattern(8 * 1024 * 1024);
    recorder_.respondWith([&](host::IHttpRequest* request, host::IHttpResponse* response) {
        response->setStatus(200);
        if (request->getPath() == u"/large") response->getBodyWriter()->write(large.data(), large.size());
        else response->getBodyWriter()->write("small", 5);
    });
    zorvhost::HttpFront::Settings settings;
    settings.address = "127.0.0.1";
    settings.port = 0;
    settings.ioThreads = 1;  // both connections on one loop
    settings.handlersOnIoThreads = true;
    startFront(testPublication(), settings);
    Client slow(port_);
    ASSERT_FALSE(slow.sendRaw("GET /large HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(recorder_.waitForCount(1));
    Client other(port_);
    auto small = other.request("GET", "/small");
    ASSERT_TRUE(small.ok) << small.error.message();
    EXPECT_EQ(small.body, "small");
    auto a = slow.read();
    ASSERT_TRUE(a.ok) << a.error.message();
    EXPECT_TRUE(a.body == large) << "the answer body differs";
    auto next = slow.request("GET", "/small");
    ASSERT_TRUE(next.ok) << next.error.message();
    EXPECT_EQ(next.body, "small");
}

// Requests a client sends at once, far more than one read takes in, are all
// answered in their order, each after the one before (none nests in another).
TEST_F(FrontTest, ManyRequestsSentAtOnceAreAnsweredInTheirOrder) {
    constexpr int kRequests = 20000;
    recorder_.respondWith([](host::IHttpRequest* request, host::IHttpResponse* response) {
        response->setStatus(200);
        const std::string path = request->getPath().toUtf8();
        response->getBodyWriter()->write(path.data(), path.size());
    });
    zorvhost::HttpFront::Settings settings = testSettings();
    settings.ioThreads = 1;
    settings.handlersOnIoThreads = true;
    startFront(testPublication(), settings);
    Client client(port_);
    std::string all;
    for (int i = 0; i < kRequests; ++i) all += "GET /" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n";
    zorvtest::Outcome sent;
    std::thread sender([&] { sent = client.sendRaw(all); });
    int answered = 0;
    for (; answered < kRequests; ++answered) {
        const auto answer = client.read();
        if (!answer.ok || answer.body != "/" + std::to_string(answered)) break;
    }
    sender.join();
    EXPECT_FALSE(sent) << sent.message();
    EXPECT_EQ(answered, kRequests);
}

}  // namespace
}  // namespace fronttest
