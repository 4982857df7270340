// The deadline of a connection's operations, kept by one timer that is
// checked when it goes off: an idle connection closes after the idle
// timeout, one in use does not, and a handler or a held answer has no deadline.
#include <thread>

#include "FrontTestSupport.h"

namespace fronttest {
namespace {

zorvhost::HttpFront::Settings shortIdle() {
    zorvhost::HttpFront::Settings s;
    s.address = "127.0.0.1";
    s.port = 0;
    s.ioThreads = 2;
    s.handlersOnIoThreads = true;
    s.idleTimeout = 200ms;
    return s;
}

// Requests closer together than the idle timeout keep the connection open
// for several times that timeout; once it idles, the front closes it.
TEST_F(FrontTest, AConnectionInUseOutlivesTheIdleTimeoutAndClosesOnceIdle) {
    startFront(testPublication(), shortIdle());
    Client c(port_);
    for (int i = 0; i < 12; ++i) {
        auto a = c.request("GET", "/n/" + std::to_string(i));
        ASSERT_TRUE(a.ok) << "request " << i << ": " << a.error.message();
        EXPECT_TRUE(a.keepAlive);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(c.closedByServer()) << "an idle connection stayed open";
}

// A handler that runs longer than the idle timeout is answered: the read
// that brought its request has no deadline left.
TEST_F(FrontTest, AHandlerLongerThanTheIdleTimeoutIsAnswered) {
    recorder_.respondWith([](host::IHttpRequest*, host::IHttpResponse* response) {
        std::this_thread::sleep_for(500ms);
        response->setStatus(200);
        response->getBodyWriter()->write("slow", 4);
    });
    startFront(testPublication(), shortIdle());
    Client c(port_);
    for (int i = 0; i < 2; ++i) {
        auto a = c.request("GET", "/slow");
        ASSERT_TRUE(a.ok) << "request " << i << ": " << a.error.message();
        EXPECT_EQ(a.body, "slow");
        EXPECT_TRUE(a.keepAlive);
    }
}

}  // namespace
}  // namespace fronttest
