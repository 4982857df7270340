// The per-thread infobase context service and its listeners.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "TestObjects.h"
#include "errors/PontrelException.h"
#include "host/Services.h"
#include "road/InfoBaseConnectionOpener.h"
#include "road/InfoBaseContextImpl.h"

using namespace zorvcore;
using zorvtest::TestObject;

namespace {

// Writes "name:event" into a vector that recorders share by reference, so one log shows the order
// of calls across listeners. The throw flags and onEvent let a test make a listener fail or change
// the listener list while an event is being delivered.
struct Recorder : TestObject<zorv::IInfoBaseContextListener> {
    explicit Recorder(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    void onContextEvent1(core::IUnknown*) override {
        // The entry is logged before the throw, so a failing listener still shows up: the tests
        // expect "b:1" although b throws.
        log.push_back(name + ":1");
        if (throwOn1) throw core::Exception(u"listener failed");
        if (onEvent) onEvent();
    }
    void onContextEvent2(core::IUnknown*) override { log.push_back(name + ":2"); }
    void onBeforeCommitTransaction(host::IInfoBaseContext*, bool committing) override {
        log.push_back(name + (committing ? ":commit" : ":nocommit"));
    }
    void onContextEvent4(core::IUnknown*) noexcept override { log.push_back(name + ":4"); }
    void onContextEvent5(core::IUnknown*) override {
        log.push_back(name + ":5");
        if (throwOn5) throw core::Exception(u"listener failed");
    }
    void onContextEvent6(core::IUnknown*) noexcept override { log.push_back(name + ":6"); }

    std::vector<std::string>& log;
    std::string name;
    bool throwOn1 = false, throwOn5 = false;
    std::function<void()> onEvent;
};

class ContextServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Failures that the service swallows and reports land in this recorder, and the test of
        // the fifth event reads them back.
        process.addService(host::IProcessContextService::iid, &reports);
        // inner is the reference that TearDown releases; the service interface is asked from it,
        // not from the outer object.
        ASSERT_EQ(createProcessService<InfoBaseContextImpl>(&outer, core::IUnknown::iid, reinterpret_cast<void**>(&inner)),
                  core::kOk);
        ASSERT_EQ(inner->queryInterface(zorv::IInfoBaseContextService::iid, reinterpret_cast<void**>(&service)),
                  core::kOk);
    }
    void TearDown() override { inner->release(); }

    // Returns the text of the failed check, so a test pins which check refused the call and not
    // merely that one did. Exceptions of other types pass through and fail the test.
    std::string assertionText(const std::function<void()>& f) {
        try {
            f();
        } catch (const core::IllegalStateException& e) {
            return e.expression();
        }
        return "no failure";
    }

    zorvtest::TestProcess process;
    zorvtest::ScopedProcess scope{&process};
    zorvtest::RecordingProcessContext reports;
    TestObject<core::IUnknown> outer;
    core::IUnknown* inner = nullptr;
    zorv::IInfoBaseContextService* service = nullptr;
    std::vector<std::string> log;
};

}  // namespace

TEST_F(ContextServiceTest, CreatorsRequireTheProcessAsOuterObject) {
    // Starting from a non-null value makes the later null check meaningful: the creator itself
    // must clear the output when it fails.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(createProcessService<InfoBaseContextImpl>(nullptr, core::IUnknown::iid, &out), core::kFail);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(createProcessService<InfoBaseConnectionOpener>(nullptr, core::IUnknown::iid, &out), core::kFail);
    EXPECT_EQ(createProcessService<InfoBaseContextImpl>(&outer, core::IUnknown::iid, nullptr), core::kPointer);
    EXPECT_GT(moduleLockCount(), 0) << "a live service keeps the module locked";
}

TEST_F(ContextServiceTest, BeginAndEndPerThread) {
    EXPECT_EQ(service->current(), nullptr);
    service->begin();
    EXPECT_NE(service->current(), nullptr);
    // A thread holds at most one context, so contexts do not nest; a second begin must fail before
    // it replaces the first.
    EXPECT_EQ(assertionText([&] { service->begin(); }), "context == nullptr");

    std::thread other([&] { EXPECT_EQ(service->current(), nullptr) << "another thread has no context"; });
    other.join();

    service->end();
    EXPECT_EQ(service->current(), nullptr);
    service->end();  // harmless without a context
    Recorder a(log, "a");
    service->begin();
    // The pointer is kept past end() on purpose. Calls through it must then fail their check
    // instead of reaching a listener list.
    zorv::IInfoBaseContextEvents* events = service->current();
    service->end();
    EXPECT_EQ(assertionText([&] { events->addListener(&a); }), "context != nullptr");
    EXPECT_EQ(assertionText([&] { events->notifyContextEvent1(nullptr); }), "context != nullptr");
}

TEST_F(ContextServiceTest, ListenersHearEventsInRegistrationOrder) {
    service->begin();
    auto* events = service->current();
    Recorder a(log, "a"), b(log, "b");
    EXPECT_EQ(events->addListener(&a), 1u);
    EXPECT_EQ(events->addListener(&b), 2u);
    // The same listener may register twice. The result counts registrations, duplicates included,
    // and a then hears each event twice.
    EXPECT_EQ(events->addListener(&a), 3u);
    events->notifyContextEvent2(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a:2", "b:2", "a:2"}));

    log.clear();
    events->removeListener(&a);
    events->notifyBeforeCommitTransaction(nullptr, true);
    events->notifyContextEvent4(nullptr);
    events->notifyContextEvent6(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"b:commit", "b:4", "b:6"})) << "one removal drops every registration";
    // The test of failing listeners expects the same count of 1 while its listeners are still
    // registered, so registering adds no lasting reference.
    EXPECT_EQ(a.references, 1) << "the snapshot releases what it took";
    service->end();
}

TEST_F(ContextServiceTest, RemovingAListenerDuringAnEventStillNotifiesItThisTime) {
    service->begin();
    auto* events = service->current();
    Recorder a(log, "a"), b(log, "b");
    // The first event is delivered from a snapshot taken before a removes b, so b still hears it;
    // the second snapshot lacks b. During the second event a removes b again, which must do no
    // harm.
    a.onEvent = [&] { events->removeListener(&b); };
    events->addListener(&a);
    events->addListener(&b);
    events->notifyContextEvent1(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "b:1"}));
    log.clear();
    events->notifyContextEvent1(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1"}));
    service->end();
}

TEST_F(ContextServiceTest, FailingListenersStopMostEventsButNotTheFifth) {
    service->begin();
    auto* events = service->current();
    Recorder a(log, "a"), b(log, "b"), c(log, "c");
    b.throwOn1 = b.throwOn5 = true;
    for (auto* l : {&a, &b, &c}) events->addListener(l);

    // The exception from b reaches the caller and c is never told. The references taken for the
    // delivery must be given back on this path too.
    EXPECT_THROW(events->notifyContextEvent1(nullptr), core::Exception);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "b:1"}));
    for (auto* l : {&a, &b, &c}) EXPECT_EQ(l->references, 1);

    log.clear();
    // For this event the exception from b is caught and reported once, and delivery goes on to c.
    events->notifyContextEvent5(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a:5", "b:5", "c:5"}));
    ASSERT_EQ(reports.descriptions.size(), 1u);
    EXPECT_EQ(reports.descriptions[0], u"listener failed");
    EXPECT_EQ(reports.files[0], "InfoBaseContextImpl");

    service->end();
    // Listeners belong to the context and not to the thread, so a, b and c do not carry over from
    // the one just ended.
    service->begin();
    log.clear();
    service->current()->notifyContextEvent2(nullptr);
    EXPECT_TRUE(log.empty()) << "a new context starts without listeners";
    service->end();
}
