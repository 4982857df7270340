// The front with several event loops: the caps count the connections of
// every loop, and stop() answers what each loop has read, also when the
// handlers run on the loops' own threads.
#include <future>
#include <set>
#include <thread>

#include "FrontTestSupport.h"

namespace fronttest {
namespace {

// A front of four loops whose handlers run on the loop that read the request.
zorvhost::HttpFront::Settings loopSettings(bool handlersOnIoThreads) {
    zorvhost::HttpFront::Settings s;
    s.address = "127.0.0.1";
    s.port = 0;
    s.ioThreads = 4;
    s.handlersOnIoThreads = handlersOnIoThreads;
    s.handlerThreads = 8;
    return s;
}

// The caps of a front whose eight connections of 127.0.0.1 reach a cap.
struct LoopCapCase {
    const char* name;
    std::uint64_t max;
    std::uint64_t perAddress;
};

void PrintTo(const LoopCapCase& c, std::ostream* out) { *out << c.name; }

class LoopCapTest : public FrontTest, public ::testing::WithParamInterface<LoopCapCase> {
protected:
    void afterOpen() override {
        std::lock_guard lock(mutex_);
        ASSERT_GT(threads_.size(), 1u) << "eight connections all landed on one loop";
    }
    std::mutex mutex_;
    std::set<std::thread::id> threads_;  // guarded by mutex_: the threads the handler ran on
};

// The connections of one address are spread over the loops (the handler
// sees more than one loop thread), and the caps still count them all: the
// connections past them are closed, the open ones served, and a close makes room.
TEST_P(LoopCapTest, CapsCountTheConnectionsOfEveryLoop) {
    recorder_.respondWith([&](host::IHttpRequest*, host::IHttpResponse* response) {
        {
            std::lock_guard lock(mutex_);
            threads_.insert(std::this_thread::get_id());
        }
        response->setStatus(200);
    });
    auto publication = testPublication();
    publication.connections.max = GetParam().max;
    publication.connections.perAddress = GetParam().perAddress;
    startFront(publication, loopSettings(true));
    expectCapHolds(8, 4);
}

INSTANTIATE_TEST_SUITE_P(Caps, LoopCapTest,
                         ::testing::Values(LoopCapCase{"InAll", 8, 100}, LoopCapCase{"OfOneAddress", 100, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// A handler that waits until released, counting those waiting.
class Gate {
public:
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait_for(lock, kWait, [&] { return open_; });
    }
    bool waitForWaiting(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kWait, [&] { return waiting_ >= n; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

// Requests read on every loop are answered after stop(), the idle
// connections of every loop are closed, and stop() returns once all answers are out.
TEST_F(FrontTest, StopWithSeveralLoopsAnswersEveryRequestRead) {
    constexpr int kBusy = 8;
    Gate gate;
    recorder_.respondWith([&](host::IHttpRequest* request, host::IHttpResponse* response) {
        if (request->getPath() == u"/slow") gate.pass();
        response->setStatus(200);
        response->getBodyWriter()->write("late", 4);
    });
    startFront(testPublication(), loopSettings(false));
    std::vector<std::unique_ptr<Client>> idle, busy;
    for (int i = 0; i < 4; ++i) {
        idle.push_back(std::make_unique<Client>(port_));
        ASSERT_TRUE(idle.back()->request("GET", "/before").ok);
    }
    for (int i = 0; i < kBusy; ++i) {
        busy.push_back(std::make_unique<Client>(port_));
        ASSERT_FALSE(busy.back()->sendRaw("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    ASSERT_TRUE(gate.waitForWaiting(kBusy));

    auto stopped = std::async(std::launch::async, [&] { return front_->stop(); });
    for (auto& c : idle) EXPECT_TRUE(c->closedByServer());
    gate.open();
    for (auto& c : busy) {
        auto a = c->read();
        ASSERT_TRUE(a.ok) << a.error.message();
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.body, "late");
        EXPECT_FALSE(a.keepAlive);
    }
    ASSERT_EQ(stopped.wait_for(kWait), std::future_status::ready);
    EXPECT_TRUE(stopped.get());
    Client after(port_);
    EXPECT_FALSE(after.connected());
}

// A handler on a loop's thread: stop() waits for its answer, which goes
// out; the connections idle on any loop are closed.
TEST_F(FrontTest, StopAnswersARequestWhoseHandlerRunsOnItsLoop) {
    Gate gate;
    recorder_.respondWith([&](host::IHttpRequest*, host::IHttpResponse* response) {
        gate.pass();
        response->setStatus(200);
        response->getBodyWriter()->write("late", 4);
    });
    startFront(testPublication(), loopSettings(true));
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 4; ++i) {
        idle.push_back(std::make_unique<Client>(port_));
        ASSERT_TRUE(idle.back()->connected());
    }
    Client busy(port_);
    ASSERT_FALSE(busy.sendRaw("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(gate.waitForWaiting(1));

    auto stopped = std::async(std::launch::async, [&] { return front_->stop(); });
    EXPECT_EQ(stopped.wait_for(200ms), std::future_status::timeout) << "stop() returned with a request in flight";
    gate.open();
    auto a = busy.read();
    ASSERT_TRUE(a.ok) << a.error.message();
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "late");
    EXPECT_FALSE(a.keepAlive);
    for (auto& c : idle) EXPECT_TRUE(c->closedByServer());
    ASSERT_EQ(stopped.wait_for(kWait), std::future_status::ready);
    EXPECT_TRUE(stopped.get());
}

// A handler on a loop's thread that does not return: stop() returns after
// the stop and close timeouts, saying so; the front's state, which holds the
// handler, goes once the handler has returned, also after the front is destroyed.
TEST_F(FrontTest, StopReturnsWhileAHandlerOnALoopRunsOn) {
    auto gate = std::make_shared<Gate>();
    std::promise<void> stateGone;
    std::shared_ptr<void> heldByTheHandler(nullptr, [&stateGone](void*) { stateGone.set_value(); });
    auto settings = loopSettings(true);
    settings.stopTimeout = 20ms;
    settings.closeTimeout = 20ms;
    front_ = std::make_unique<zorvhost::HttpFront>(
        settings, testPublication(),
        [gate, held = std::move(heldByTheHandler)](host::IHttpRequest*, host::IResponseFactory* factory) {
            gate->pass();
            auto answer = factory->newAnswer();
            answer->finish();
            return core::ComPtr<core::IUnknown>(answer);
        });
    front_->start();
    Client busy(front_->port());
    ASSERT_FALSE(busy.sendRaw("GET /never HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(gate->waitForWaiting(1));

    auto stopped = std::async(std::launch::async, [&] { return front_->stop(); });
    const bool returned = stopped.wait_for(kWait) == std::future_status::ready;
    if (!returned) gate->open();
    EXPECT_TRUE(returned) << "stop() waited for a handler that does not return";
    EXPECT_FALSE(stopped.get()) << "stop() says a handler still runs";
    front_.reset();
    gate->open();
    // The connection closes once its loop is free again; the answer goes nowhere.
    EXPECT_TRUE(busy.closedByServer());
    EXPECT_EQ(stateGone.get_future().wait_for(kWait), std::future_status::ready)
        << "the front's state outlives the handler that returned";
}

}  // namespace
}  // namespace fronttest
