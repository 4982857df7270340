// Host services around each request: user messages and the message list,
// digests, connect strings, request guards and notifications, the call
// scope, the technological log and per-thread contexts, and what the request
// and answer objects keep of the call.
#include <gtest/gtest.h>

#include <thread>

#include "HostProcess.h"
#include "HttpAnswer.h"
#include "HttpRequestImpl.h"
#include "PlatformServices.h"
#include "TestObjects.h"
#include "core/Logger.h"
#include "core/Params.h"
#include "core/Value.h"
#include "host/RequestServices.h"

namespace {

using core::ComPtr;
using core::WString;

// Tests what the host keeps around a request, from user messages and guards to log events and
// contexts. Each test gets its own process with the services registered: service() returns a
// published service, and make() creates an object by its interface's class id. Several objects
// offer a second, reporting interface, through which the tests see state that the main one does
// not show. User messages and current contexts belong to the calling thread, so some tests start a
// second thread to look at the same service from there.
class HostRequestServicesTest : public ::testing::Test {
protected:
    HostRequestServicesTest() { process.registerPlatformServices(); }

    template <class I>
    I& service() {
        I* s = process.queryService<I>();
        EXPECT_NE(s, nullptr);
        return *s;
    }
    template <class I>
    ComPtr<I> make() {
        auto object = process.createObject<I>(I::clsid);
        // The check does not stop the test, as ASSERT could not be used in a function that returns
        // a value.
        EXPECT_TRUE(object);
        return object;
    }

    host::HostProcess process;
};

std::vector<WString> textsOf(host::IMessageList* list) {
    std::vector<WString> texts;
    for (std::uint32_t i = 0; i < list->count(); ++i) texts.push_back(list->at(i)->text());
    return texts;
}

// The queue and the pending count are separate: the count is whatever was set, 5 here with two
// messages queued, while getPending follows the queue and turns false once the last message is
// taken.
TEST_F(HostRequestServicesTest, UserMessagesQueuePerThread) {
    auto& messages = service<host::IUserMessageService>();
    EXPECT_FALSE(messages.getPending());
    EXPECT_FALSE(messages.nextMessage());
    messages.addMessage(u"first");
    messages.addMessage(u"second");
    messages.setPendingCount(5);

    // Both start with values the test does not expect, so they fail the checks if the thread never
    // assigns them.
    bool otherPending = true;
    std::uint32_t otherCount = 99;
    std::thread([&] {
        otherPending = messages.getPending();
        otherCount = messages.pendingCount();
        messages.addMessage(u"other thread");
    }).join();
    // The thread has been joined, so its writes can be read here. It saw neither the two messages
    // nor the count of 5, and its own message must not turn up in this thread's queue below.
    EXPECT_FALSE(otherPending);
    EXPECT_EQ(otherCount, 0u);

    EXPECT_TRUE(messages.getPending());
    EXPECT_EQ(messages.pendingCount(), 5u);
    EXPECT_EQ(messages.nextMessage()->text(), u"first");  // oldest first
    EXPECT_EQ(messages.nextMessage()->text(), u"second");
    EXPECT_FALSE(messages.getPending());
    EXPECT_FALSE(messages.nextMessage());

    messages.addMessage(u"dropped");
    // Unlike taking the messages one by one, a reset also brings the count back to 0.
    messages.resetMessages();
    EXPECT_FALSE(messages.getPending());
    EXPECT_EQ(messages.pendingCount(), 0u);
}

TEST_F(HostRequestServicesTest, MessageListStoresAndReadsBack) {
    auto list = make<host::IMessageList>();
    auto& messages = service<host::IUserMessageService>();
    for (std::u16string_view text : {u"Saved", u"", u"\u0414\u0430; \"quoted\"\nline"}) messages.addMessage(WString(text));
    // The queue serves as the source of message objects; the loop ends when nextMessage returns an
    // empty pointer. The empty text in the middle is still a message and must not end it.
    while (auto message = messages.nextMessage()) {
        message->prepare();
        list->append(message.get());
    }
    // Three messages occupy 0 to 2, so index 3 is just past the end and gives an empty pointer.
    EXPECT_FALSE(list->at(3));

    auto storable = core::query<core::IStorableValue>(list.get());
    ASSERT_TRUE(storable);
    EXPECT_EQ(storable->storageKind(), "messageList");
    // The stored form is read back by its kind name, so storageKind must return the same name
    // under which the reader is found.
    auto read = core::query<host::IMessageList>(core::read_stored_value("messageList", storable->serialize()).get());
    ASSERT_TRUE(read);
    EXPECT_EQ(textsOf(read.get()), (std::vector<WString>{u"Saved", u"", u"\u0414\u0430; \"quoted\"\nline"}));

    const std::string stored = storable->serialize();
    // The stored form must be consumed exactly: one byte less or one more is refused. The last two
    // strings are given explicit lengths because std::string would otherwise stop at the first
    // zero byte.
    for (const std::string& malformed : {std::string(), stored.substr(0, stored.size() - 1), stored + "x",
                                         std::string("\xFF\xFF\xFF\xFF", 4), std::string("\x01\0\0\0\xFF\0\0\0a", 9)})
        EXPECT_FALSE(core::read_stored_value("messageList", malformed)) << malformed.size();
    EXPECT_TRUE(core::read_stored_value("messageList", std::string(4, '\0')));  // an empty list
}

// The first case adds no text and gives the digest of empty input. "abc" in one piece and as "a"
// then "bc" must agree, so nothing is added between the pieces.
TEST_F(HostRequestServicesTest, DigestIsSha1OfTheUtf8Bytes) {
    struct Case {
        std::vector<std::u16string_view> texts;
        std::string hex;
    } cases[] = {
        {{}, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {{u"abc"}, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {{u"a", u"bc"}, "a9993e364706816aba3e25717850c26c9cd0d89d"},  // texts may come in pieces
        {{u"\u0434"}, "65b7f1673713a00c69cc988123894bd201273e75"},   // UTF-8 D0 B4
    };
    for (const Case& c : cases) {
        auto digest = make<host::IDigest>();
        for (std::u16string_view text : c.texts) digest->addText(WString(text));
        std::string hex;
        for (std::uint8_t b : digest->getDigest()) {
            static constexpr char digits[] = "0123456789abcdef";
            // The high nibble comes first: 0xA9 gives digits[10] and digits[9], "a9", the start of
            // the digest of "abc".
            hex.push_back(digits[b >> 4]);
            hex.push_back(digits[b & 0x0F]);
        }
        EXPECT_EQ(hex, c.hex);
    }
}

TEST_F(HostRequestServicesTest, ConnectStringParametersCannotInjectOthers) {
    auto& builder = service<host::IConnectStringBuilder>();
    WString target = u"File=\"/srv/demo\";Usr=\"admin\";";
    // The semicolon in the value must not start a new parameter. The string then holds three
    // items, File, Usr and Zn, and Usr is still admin.
    builder.setParameter(u"Zn", u"1;Usr=x", target);
    core::ParamsWString parsed(target);
    EXPECT_EQ(parsed.value(u"Zn"), u"1;Usr=x");  // one value
    EXPECT_EQ(parsed.value(u"Usr"), u"admin");
    EXPECT_EQ(parsed.value(u"File"), u"/srv/demo");
    EXPECT_EQ(parsed.items().size(), 3u);

    // Names match regardless of case, so "zn" replaces "Zn" and the count stays at 3. Appending
    // instead would make it 4.
    builder.setParameter(u"zn", u"a\";Usr=\"x", target);  // replaced; the quote cannot end the value
    parsed = core::ParamsWString(target);
    EXPECT_EQ(parsed.value(u"Zn"), u"a\";Usr=\"x");
    EXPECT_EQ(parsed.value(u"Usr"), u"admin");
    EXPECT_EQ(parsed.items().size(), 3u);

    WString empty;
    builder.setParameter(u"Zn", u"5", empty);
    // A parameter is written with its quotes and closing semicolon even when it is the only one.
    EXPECT_EQ(empty, u"Zn=\"5\";");
}

using FakeInfoBase = zorvtest::InfoBaseContextStub;

TEST_F(HostRequestServicesTest, RequestGuardHoldsTheContextWhileBound) {
    auto guard = make<host::IRequestGuard>();
    auto reports = guard.as<host::IRequestGuardReports>();
    ASSERT_TRUE(reports);
    guard->unbind();  // harmless before bind
    EXPECT_FALSE(reports->isBound());

    FakeInfoBase infoBase;
    guard->bind(&infoBase);
    EXPECT_TRUE(reports->isBound());
    EXPECT_EQ(reports->boundContext(), &infoBase);
    // One reference is the stub's own and the second is the guard's, which keeps the context alive
    // while bound.
    EXPECT_EQ(infoBase.references, 2);
    guard->unbind();
    // A repeated unbind must not release again; otherwise the count would fall to 0 instead of
    // staying at 1.
    guard->unbind();
    EXPECT_FALSE(reports->isBound());
    EXPECT_EQ(reports->boundContext(), nullptr);
    EXPECT_EQ(infoBase.references, 1);
}

TEST_F(HostRequestServicesTest, RequestNotificationsAreCounted) {
    auto& notifications = service<host::IRequestNotificationService>();
    auto reports = core::query<host::IRequestNotificationReports>(&notifications);
    ASSERT_TRUE(reports);
    notifications.requestStarted();
    notifications.requestStarted();
    notifications.requestFinished();
    notifications.requestCancelled();
    // The counters are running totals: a finished or cancelled request does not lower the number
    // started.
    EXPECT_EQ(reports->startedCount(), 2u);
    EXPECT_EQ(reports->finishedCount(), 1u);
    EXPECT_EQ(reports->cancelledCount(), 1u);
}

TEST_F(HostRequestServicesTest, CallScopesAreDistinctCountedObjects) {
    auto first = make<host::ICallScope>();
    auto second = make<host::ICallScope>();
    EXPECT_NE(first.get(), second.get());
    EXPECT_TRUE(first.as<core::IUnknown>());
}

TEST_F(HostRequestServicesTest, TechLogEventsAreWrittenAtInfoLevel) {
    std::vector<core::LogRecord> records;
    core::RODE_LoggerBase::setSink([&](const core::LogRecord& r) {
        // Other loggers write to the same sink, so records are filtered by name to keep the count
        // below exact.
        if (r.logger == "TechLog") records.push_back(r);
    });
    auto& context = service<host::IProcessContextService>();
    auto event = context.openEvent(u"CALL", 0, 0);
    ASSERT_TRUE(event);
    event->addProperty(u"path", u"/qorib/data");
    event->addProperty(u"status", u"200");
    context.writeEvent(event.get(), 0, 0);
    context.writeEvent(nullptr, 0, 0);  // nothing to write
    context.flushEvents();
    // Removed before the ASSERTs, since the sink refers to the local vector and a failing ASSERT
    // returns at once. The events written further down no longer reach it.
    core::RODE_LoggerBase::setSink({});

    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, core::LogLevel::Info);
    using Properties = std::vector<std::pair<WString, WString>>;
    // In the log record the event's name comes first, as a property called "event"; the kept
    // events below hold it apart in their name field.
    EXPECT_EQ(records[0].properties, (Properties{{u"event", u"CALL"}, {u"path", u"/qorib/data"}, {u"status", u"200"}}));

    auto reports = core::query<host::IProcessContextReports>(&context);
    ASSERT_TRUE(reports);
    const auto events = reports->writtenEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, u"CALL");
    EXPECT_EQ(events[0].properties, (Properties{{u"path", u"/qorib/data"}, {u"status", u"200"}}));

    // With CALL, six events more than the limit are written. The list must stay at the limit and
    // drop the oldest, so the last one kept has the highest index, kKeptTechLogEvents + 4.
    for (std::size_t i = 0; i < host::kKeptTechLogEvents + 5; ++i)
        context.writeEvent(context.openEvent(u"E" + core::toWString(static_cast<std::uint64_t>(i)), 0, 0).get(), 0, 0);
    const auto kept = reports->writtenEvents();
    ASSERT_EQ(kept.size(), host::kKeptTechLogEvents);
    EXPECT_EQ(kept.back().name, u"E" + core::toWString(static_cast<std::uint64_t>(host::kKeptTechLogEvents + 4)));
}

TEST_F(HostRequestServicesTest, CurrentContextsArePerThreadAndSlot) {
    auto& context = service<host::IProcessContextService>();
    auto scope = make<host::ICallScope>();
    auto other = make<host::ICallScope>();
    context.setCurrentContext(1, scope.get());
    context.setCurrentContext(2, other.get());
    bool seenOnOtherThread = true;
    // The service is shared but its slots are not: slot 1, set on the main thread, must be empty
    // here. The flag starts as true so that it fails unless the thread assigns it.
    std::thread([&] { seenOnOtherThread = static_cast<bool>(context.getCurrentContext(1)); }).join();
    EXPECT_FALSE(seenOnOtherThread);
    // Both sides are compared as IUnknown, because pointers to different interfaces of one object
    // may differ while its IUnknown identity is the same.
    EXPECT_EQ(context.getCurrentContext(1).get(), scope.as<core::IUnknown>().get());
    EXPECT_EQ(context.getCurrentContext(2).get(), other.as<core::IUnknown>().get());
    EXPECT_FALSE(context.getCurrentContext(3));

    // Setting null clears only the named slot; slot 2 keeps its context.
    context.setCurrentContext(1, nullptr);
    EXPECT_FALSE(context.getCurrentContext(1));
    EXPECT_TRUE(context.getCurrentContext(2));
    context.setCurrentContext(2, nullptr);
    context.setCurrentContext(2, nullptr);  // clearing an empty slot is harmless
    EXPECT_FALSE(context.getCurrentContext(2));
}

TEST_F(HostRequestServicesTest, RequestObjectKeepsTheProcessContextUntilTheCallIsFinished) {
    host::RequestData data;
    data.method = "GET";
    data.target = "/qorib";
    auto request = host::createHttpRequest(std::move(data));
    auto hostRequest = request.as<host::IHostRequest>();
    ASSERT_TRUE(hostRequest);

    host::HostRequestState state;
    // The state is a snapshot filled by the call, so it is fetched anew after each step. The
    // result tells whether the request is one the host can report on.
    ASSERT_TRUE(host::hostRequestState(request.get(), state));
    EXPECT_FALSE(state.callFinished);
    EXPECT_FALSE(state.hasProcessContext);

    hostRequest->setProcessContext(&service<host::IProcessContextService>());
    ASSERT_TRUE(host::hostRequestState(request.get(), state));
    EXPECT_TRUE(state.hasProcessContext);

    hostRequest->callFinished();
    ASSERT_TRUE(host::hostRequestState(request.get(), state));
    EXPECT_TRUE(state.callFinished);
    EXPECT_FALSE(state.hasProcessContext);  // released with the end of the call

    // A request of another implementation carries no host state, and the function says so by
    // returning false.
    zorvtest::FakeHttpRequest foreign;
    EXPECT_FALSE(host::hostRequestState(&foreign, state));
}

TEST_F(HostRequestServicesTest, AnswerKeepsTheProcessContext) {
    auto factory = host::createResponseFactory();
    auto answer = factory->newAnswer();
    EXPECT_FALSE(host::answerProcessContext(answer.get()));
    auto& context = service<host::IProcessContextService>();
    answer->setProcessContext(&context);
    // The answer hands back the context as IUnknown, so the service is queried for the same
    // interface before the pointers are compared.
    EXPECT_EQ(host::answerProcessContext(answer.get()).get(), core::query<core::IUnknown>(&context).get());
}

}  // namespace
