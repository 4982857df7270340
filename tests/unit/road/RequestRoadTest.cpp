// The request road: acceptRequest with a test resource server bound in the
// registry and the file infobase in a temporary directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "FileInfoBaseConnection.h"
#include "HostProcess.h"
#include "HttpAnswer.h"
#include "HttpRequestImpl.h"
#include "PlatformServices.h"
#include "RoadFixture.h"
#include "TestObjects.h"
#include "components/Backend.h"
#include "core/Locale.h"
#include "core/Logger.h"
#include "core/Streams.h"
#include "core/Value.h"
#include "core/Version.h"
#include "errors/PontrelException.h"
#include "errors/SecondFactorAuthException.h"
#include "host/Login.h"
#include "host/Registry.h"
#include "host/RequestServices.h"
#include "host/Services.h"
#include "module/ComponentGlue.h"
#include "module/SharedConstants.h"
#include "module/ZorvModule.h"
#include "road/InfoBasePontrelSupport.h"

using namespace zorvcore;
using core::ComPtr;
using core::WString;
using zorvtest::TestObject;

namespace {
using namespace zorvtest;
// Adds nothing to RoadFixture and only names the suite. The tests set server.behaviour to choose
// what the bound server does; with it null the server answers 200 with "ran N", where N is its
// number of calls so far.
class RequestRoadTest : public RoadFixture {};
}  // namespace

TEST_F(RequestRoadTest, PathWithoutServerAnswers404BeforeAnySeanceIsAttached) {
    startSeance();
    Answer a = send("GET", "/nowhere/x", seance);
    EXPECT_EQ(a.status, 404u);
    // The 404 comes from looking up the path alone: neither the server nor the handler's infobase
    // context has been touched, yet the handler must still be released once.
    EXPECT_EQ(server.calls, 0);
    EXPECT_EQ(handler.contextRequests, 0) << "no infobase context is asked for";
    EXPECT_EQ(handler.released, 1) << "the handler is told when the call lets it go";
}

TEST_F(RequestRoadTest, ServerGetsThePathBelowItsPrefixAndTheAnswerGoesOut) {
    startSeance();
    Answer a = send("GET", "/qorib/test/a/b?x=1", seance);
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.body, "ran 1");
    // The server is bound at /qorib/test, so "/qorib/test/a/b?x=1" loses that prefix and its query
    // and arrives as "/a/b".
    EXPECT_EQ(server.lastPath, u"/a/b");
    EXPECT_TRUE(connection->currentSeanceId().isNull()) << "the seance is detached when the call ends";
}

TEST_F(RequestRoadTest, OrderedPostsRunOnceReplayExactlyAndRefuseStaleIds) {
    startSeance();
    // The argument of post is the sync id, while the number in the body is the server's call
    // count. A replay is therefore recognised by an unchanged count as well as by an equal answer.
    Answer first = post(1);
    EXPECT_EQ(first.body, "ran 1");
    Answer second = post(2);
    EXPECT_EQ(second.body, "ran 2");
    EXPECT_EQ(server.calls, 2);

    Answer replay = post(2);
    EXPECT_EQ(server.calls, 2) << "a repeated id never runs the server again";
    EXPECT_EQ(replay, second) << "the stored answer comes back byte for byte";
    // The second replay guards against an answer that is used up when it is first read back.
    Answer replayAgain = post(2);
    EXPECT_EQ(replayAgain, second) << "the replayed answer is stored again";

    // Only the answer to the latest id can be replayed. Id 1 is below the current 2, so it is
    // refused with 417 and does not run.
    Answer stale = post(1);
    EXPECT_EQ(stale.status, 417u);
    EXPECT_EQ(server.calls, 2);

    // Id 2 is current, but the path differs from the stored call. Returning the stored answer
    // would hand one call's result to another, so this is an error with code -5.
    Answer otherCall = post(2, "/qorib/test/other");
    EXPECT_EQ(otherCall.status, 500u);
    EXPECT_EQ(otherCall.header("zorv-error-code"), "-5") << "another call-id text finds nothing stored";

    Answer next = post(3);
    EXPECT_EQ(next.body, "ran 3");
    // Once 3 has run, 2 changes from replayable to stale.
    EXPECT_EQ(post(2).status, 417u);
}

TEST_F(RequestRoadTest, MalformedSyncIdsAreRefusedAndNeverRunUnordered) {
    startSeance();
    EXPECT_EQ(post(1).body, "ran 1");
    // 2147483648 is one above the largest signed 32-bit value and 9223372036854775808 one above
    // the largest signed 64-bit value. The others are forms that a lenient number parser could
    // take in part or whole: an exponent, a sign, a hex prefix, blanks, or no digits.
    for (const char* id : {"2147483648", "9223372036854775808", "1e3", "+5", "0x10", "", " 5", "5 ", "1 2"}) {
        SCOPED_TRACE(std::string("'") + id + "'");
        // Each id is sent twice because a first attempt that left something stored would show up
        // as a replay on the second. Both must answer 400.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const Answer a = send("POST", "/qorib/test/x", seance, {{"zorv-request-sync-id", id}});
            EXPECT_EQ(a.status, 400u);
        }
    }
    EXPECT_EQ(server.calls, 1) << "a malformed id neither runs nor is repeated";
    // The refused ids must leave the session's current id and its stored answer as they were, so 1
    // can still be replayed.
    EXPECT_EQ(post(1).body, "ran 1") << "a valid repeat still replays the stored answer";
    EXPECT_EQ(server.calls, 1);
    EXPECT_EQ(send("GET", "/qorib/test/x", seance, {{"zorv-request-sync-id", "1e3"}}).status, 200u)
        << "a GET is never ordered, whatever it carries";
}

TEST_F(RequestRoadTest, RequestThatCommittedBeforeItsAnswerWasLostIsNotRunAgain) {
    startSeance();
    post(1);
    // The server commits and then throws, so the request has taken effect but no normal answer
    // exists to replay. Even an empty transaction counts as a commit here.
    server.behaviour = [&](zorv::IRequestContext*) {
        connection->runInTransaction([] {});
        throw core::Exception(u"answer lost after the commit");
    };
    Answer failed = post(2);
    EXPECT_EQ(failed.status, 500u);
    server.behaviour = nullptr;

    // Running request 2 again would apply its work twice, and there is no answer to give back, so
    // the client gets -5. The count stays at 2: request 1 and the failed run of request 2.
    Answer repeated = post(2);
    EXPECT_EQ(repeated.status, 500u);
    EXPECT_EQ(repeated.header("zorv-error-code"), "-5");
    EXPECT_EQ(server.calls, 2) << "the committed request does not reach the server again";
    // The lost answer does not block the session; the next higher id runs normally.
    EXPECT_EQ(post(3).body, "ran 3");
}

// A refused or failed request leaves the session's sync id behind; a request
// between it and one that committed later is never run again.
TEST_F(RequestRoadTest, RequestBelowALaterCommittedOneIsNotRunAgain) {
    startSeance();
    post(1);
    // Requests 2 and 3 both commit and then fail, so the session's sync id stays at 1. Request 2
    // is then above that id yet below the committed 3, and a check that looked only for an exact
    // match with the last commit would let it run again.
    server.behaviour = [&](zorv::IRequestContext*) {
        connection->runInTransaction([] {});
        throw core::Exception(u"answer lost after the commit");
    };
    EXPECT_EQ(post(2).status, 500u);
    EXPECT_EQ(post(3).status, 500u);
    server.behaviour = nullptr;
    ASSERT_EQ(server.calls, 3);

    Answer repeated = post(2);
    EXPECT_EQ(repeated.status, 500u);
    EXPECT_EQ(repeated.header("zorv-error-code"), "-5");
    EXPECT_EQ(server.calls, 3) << "the committed request 2 reached the server again";
    // 4 is above every committed id, so it runs as the server's fourth call.
    EXPECT_EQ(post(4).body, "ran 4");
}

TEST_F(RequestRoadTest, GetsAndPostsWithoutIdOrSeanceAreNotOrdered) {
    startSeance();
    // Moves the session to id 5, so a request with id 1 would be refused as stale if it were
    // ordered. The GET, the POST without an id and the POST without a seance must all run, which
    // with this one makes four calls.
    post(5);
    Answer get = send("GET", "/qorib/test/x", seance, {{"zorv-request-sync-id", "1"}});
    EXPECT_EQ(get.status, 200u);
    Answer unordered = send("POST", "/qorib/test/x", seance);
    EXPECT_EQ(unordered.status, 200u);
    Answer noSeance = send("POST", "/qorib/test/x", core::kNullGuid, {{"zorv-request-sync-id", "1"}});
    EXPECT_EQ(noSeance.status, 200u);
    EXPECT_EQ(server.calls, 4);
}

TEST_F(RequestRoadTest, UnknownSeanceIsRefused) {
    // A fresh id that no seance was opened with. The same refusal looks different by method: a GET
    // gets a plain 404, a POST gets 500 with code -3.
    const core::Guid forged = core::create_UUID();
    EXPECT_EQ(send("GET", "/qorib/test/x", forged).status, 404u);
    Answer post = send("POST", "/qorib/test/x", forged, {{"zorv-request-sync-id", "1"}});
    EXPECT_EQ(post.status, 500u);
    EXPECT_EQ(post.header("zorv-error-code"), "-3");
    EXPECT_EQ(server.calls, 0);
}

namespace {

// One failure thrown inside the server and the answer it must become. The method is part of the
// case because some failures are answered differently for GET and POST.
struct MappingCase {
    const char* name;
    std::function<void()> raise;
    std::uint32_t method;
    std::uint32_t status;
    const char* errorCode;  // "" when the status is an HTTP status
};

}  // namespace

TEST_F(RequestRoadTest, FailuresBecomeAnswersWithTheirStatus) {
    using namespace backend;
    // Infobase code 35 shows the dependence on the method: 404 without an error code for GET, but
    // 500 with "-3" for POST. Exceptions from outside the platform, such as std::runtime_error,
    // must also become a 500 answer and not escape.
    const MappingCase cases[] = {
        {"infobase 7", [] { throw InfoBaseException(7); }, host::kMethodGet, 503, ""},
        {"infobase 13", [] { throw InfoBaseException(13); }, host::kMethodGet, 403, ""},
        {"infobase 37", [] { throw InfoBaseException(37); }, host::kMethodGet, 409, ""},
        {"infobase 35 GET", [] { throw InfoBaseException(35); }, host::kMethodGet, 404, ""},
        {"infobase 35 POST", [] { throw InfoBaseException(35); }, host::kMethodPost, 500, "-3"},
        {"infobase 36", [] { throw InfoBaseException(36); }, host::kMethodGet, 500, "-3"},
        {"infobase 38", [] { throw InfoBaseException(38); }, host::kMethodGet, 500, "-5"},
        {"infobase 42", [] { throw InfoBaseException(42); }, host::kMethodGet, 500, "-7"},
        {"infobase 46", [] { throw InfoBaseException(46); }, host::kMethodGet, 500, "-10"},
        {"infobase other", [] { throw InfoBaseException(99); }, host::kMethodGet, 500, "0"},
        {"database 20", [] { throw DataBaseException(20); }, host::kMethodGet, 503, ""},
        {"database 16", [] { throw DataBaseException(16); }, host::kMethodGet, 500, "0"},
        {"database other", [] { throw DataBaseException(50); }, host::kMethodGet, 500, "-5"},
        {"seance context 12", [] { throw SeanceContextException(12); }, host::kMethodGet, 500, "-8"},
        {"seance context 9", [] { throw SeanceContextException(9); }, host::kMethodGet, 500, "-7"},
        {"seance context GET", [] { throw SeanceContextException(3); }, host::kMethodGet, 404, ""},
        {"seance context POST", [] { throw SeanceContextException(3); }, host::kMethodPost, 500, "-3"},
        {"remote interface", [] { throw RemoteInterfaceException(1); }, host::kMethodGet, 500, "0"},
        {"remote broken", [] { throw RemoteBrokenException(); }, host::kMethodGet, 500, "-5"},
        {"status exception", [] { throw PontrelException(409); }, host::kMethodGet, 409, ""},
        {"stack overflow", [] { throw core::StackOverflowException(u"deep"); }, host::kMethodGet, 500, "0"},
        {"second factor", [] { throw SecondFactorAuthException(1); }, host::kMethodGet, 500, "-14"},
        {"platform exception", [] { throw core::Exception(u"x"); }, host::kMethodGet, 500, "0"},
        {"out of memory", [] { throw std::bad_alloc(); }, host::kMethodGet, 500, "0"},
        {"foreign exception", [] { throw std::runtime_error("bug"); }, host::kMethodGet, 500, "0"},
    };
    startSeance();
    for (const auto& c : cases) {
        // Throwing from the server sends the failure through the whole road. The lambda refers to
        // the loop's case, which is fine because send finishes within the same iteration and the
        // behaviour is replaced before the next send.
        server.behaviour = [&](zorv::IRequestContext*) { c.raise(); };
        Answer a = send(std::string(host::methodName(c.method)), "/qorib/test/x", seance);
        EXPECT_EQ(a.status, c.status) << c.name;
        // An empty expectation means that the header is empty or absent, so a failure with an HTTP
        // status of its own must not also carry an error code.
        EXPECT_EQ(a.header("zorv-error-code"), c.errorCode) << c.name;
        EXPECT_EQ(a.header("Content-Type"), "text/plain; charset=utf-8") << c.name;
    }
    // A second-factor failure tells the client how to continue.
    const core::Guid pending = core::create_UUID();
    // The header joins the exception's number, the seance id and a last part with colons. With
    // number 2 and no last part it reads "2:", the id, and a closing ":".
    server.behaviour = [&](zorv::IRequestContext*) {
        SecondFactorAuthException e(2);
        e.seanceId = pending;
        throw e;
    };
    EXPECT_EQ(send("GET", "/qorib/test/x", seance).header("zorv-second-factor"), "2:" + core::to_string(pending).toUtf8() + ":");
    // The same kind of failure raised through the host's helper, as a component would do it, must
    // give the same code and header form as the module's own exception type.
    server.behaviour = [&](zorv::IRequestContext*) { throw host::makeSecondFactorException(1, pending, u"needed"); };
    const Answer platform = send("GET", "/qorib/test/x", seance);
    EXPECT_EQ(platform.header("zorv-error-code"), "-14") << "a component's failure of the second-factor kind";
    EXPECT_EQ(platform.header("zorv-second-factor"), "1:" + core::to_string(pending).toUtf8() + ":");
}

// Every code of each group of the back end's failures, not one sample of it:
// a code dropped from its group answers otherwise.
TEST_F(RequestRoadTest, EveryCodeOfEachFailureGroupHasTheGroupsAnswer) {
    using namespace backend;
    // A set of codes that must share one answer for one method. A code may appear in two groups
    // when the method decides, as infobase 35 does.
    struct Group {
        const char* name;
        std::function<void(std::int32_t)> raise;
        std::vector<std::int32_t> codes;
        std::uint32_t method;
        std::uint32_t status;
        const char* errorCode;
    };
    // These adapters let the table hold bare codes and name the exception type once per group.
    const auto infoBase = [](std::int32_t code) { throw InfoBaseException(code); };
    const auto dataBase = [](std::int32_t code) { throw DataBaseException(code); };
    const auto seanceContext = [](std::int32_t code) { throw SeanceContextException(code); };
    // The infobase "others" include neighbours of the special codes, such as 10 and 12 around 11,
    // or 45 and 47 around 46, so a range widened by one is noticed. The defaults differ: an
    // unlisted infobase code answers "0", an unlisted database code such as 99 answers "-5".
    const Group groups[] = {
        {"infobase unavailable", infoBase, {7, 8, 9}, host::kMethodGet, 503, ""},
        {"infobase forbidden", infoBase, {11, 13, 22, 32, 61}, host::kMethodGet, 403, ""},
        {"infobase conflict", infoBase, {17, 37}, host::kMethodGet, 409, ""},
        {"infobase 35 GET", infoBase, {35}, host::kMethodGet, 404, ""},
        {"infobase back end", infoBase, {35, 36}, host::kMethodPost, 500, "-3"},
        {"infobase back end GET", infoBase, {36}, host::kMethodGet, 500, "-3"},
        {"infobase not repeatable", infoBase, {38}, host::kMethodGet, 500, "-5"},
        {"infobase seance context", infoBase, {42}, host::kMethodGet, 500, "-7"},
        {"infobase 46", infoBase, {46}, host::kMethodGet, 500, "-10"},
        {"infobase others", infoBase, {0, 1, 10, 12, 18, 34, 39, 45, 47, 60, 62}, host::kMethodGet, 500, "0"},
        {"database unavailable", dataBase, {20, 27}, host::kMethodGet, 503, ""},
        {"database failure",
         dataBase,
         {0, 1, 2, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 23, 28, 29, 30, 31, 35, 42},
         host::kMethodGet,
         500,
         "0"},
        {"database others", dataBase, {3, 4, 5, 6, 18, 22, 24, 25, 26, 32, 33, 34, 36, 41, 43, 99}, host::kMethodGet, 500, "-5"},
        {"seance context too large", seanceContext, {12}, host::kMethodPost, 500, "-8"},
        {"seance context failure", seanceContext, {8, 9, 10}, host::kMethodPost, 500, "-7"},
        {"seance context others GET", seanceContext, {0, 1, 5, 7, 11, 13}, host::kMethodGet, 404, ""},
        {"seance context others POST", seanceContext, {0, 1, 5, 7, 11, 13}, host::kMethodPost, 500, "-3"},
    };
    startSeance();
    for (const Group& g : groups) {
        for (const std::int32_t code : g.codes) {
            // Names the group and the code in a failure message, since many codes share the same
            // expectations below.
            SCOPED_TRACE(std::string(g.name) + " " + std::to_string(code));
            server.behaviour = [&](zorv::IRequestContext*) { g.raise(code); };
            const Answer a = send(std::string(host::methodName(g.method)), "/qorib/test/x", seance);
            EXPECT_EQ(a.status, g.status);
            EXPECT_EQ(a.header("zorv-error-code"), g.errorCode);
        }
    }
}

TEST_F(RequestRoadTest, FailuresNamingServerFilesAnswerWithoutTheirPathsAndLogThem) {
    const WString path = u"/srv/zorv/ib/infobase.db";
    // The kind marks this as a file failure, and the path sits in the middle of its text, where it
    // would reach the client if the text were passed on.
    const core::Exception file(core::kFileExceptionKind, u"Cannot open file '" + path + u"': No space left on device");
    // The path enters in three ways: in a database failure's text, in a file failure's text, and
    // in the cause of a failure whose own text is harmless. The last one needs the chain of causes
    // to be examined and not just the outermost exception.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"storage", [&] { throw backend::DataBaseException(13, u"disk I/O error in " + path); }},
        {"file", [&] { throw file; }},
        {"file under another failure", [&] { throw core::Exception(u"saving failed", file.exceptionObject()); }},
    };
    std::vector<core::LogRecord> records;
    // The sink is shared by the whole process and refers to the local vector, so it has to be
    // reset before the test returns; later log calls would otherwise write to a destroyed object.
    core::RODE_LoggerBase::setSink([&](const core::LogRecord& r) { records.push_back(r); });
    startSeance();
    for (const auto& [name, raise] : cases) {
        SCOPED_TRACE(name);
        // Without this, a record from an earlier case could satisfy the logging check of a later
        // one.
        records.clear();
        server.behaviour = [&](zorv::IRequestContext*) { raise(); };
        const Answer a = send("GET", "/qorib/test/x", seance);
        EXPECT_EQ(a.status, 500u);
        EXPECT_EQ(a.body.find("/srv/zorv"), std::string::npos) << a.body;
        // The client still learns that storage failed, through the module's general text in place
        // of the original message.
        EXPECT_NE(a.body.find(loadModuleString("IDS_ERR_STORAGE_FAILURE").toUtf8()), std::string::npos) << a.body;
        // One property of one error-level record is enough. The key does not matter, only that
        // whoever reads the log can find the path.
        bool logged = false;
        for (const core::LogRecord& r : records)
            for (const auto& [key, value] : r.properties)
                logged |= r.level == core::LogLevel::Error && value.find(path) != WString::npos;
        EXPECT_TRUE(logged) << "the cause with its path is logged at error level";
    }
    core::RODE_LoggerBase::setSink({});
}

TEST_F(RequestRoadTest, OutOfMemoryIsAnsweredWithTheModuleTextAndATechnologicalLogEvent) {
    startSeance();
    server.behaviour = [](zorv::IRequestContext*) { throw std::bad_alloc(); };
    Answer a = send("GET", "/qorib/test/x", seance);
    EXPECT_NE(a.body.find(loadModuleString("IDS_ERR_BAD_ALLOC").toUtf8()), std::string::npos);
    // The event is read back from the process context service that the running host has
    // registered, so this checks what was really written there.
    auto reports = core::query<host::IProcessContextReports>(processObject->queryService<host::IProcessContextService>());
    ASSERT_TRUE(reports);
    auto events = reports->writtenEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, u"EXCP");
    ASSERT_EQ(events.back().properties.size(), 2u);
    EXPECT_EQ(events.back().properties[0], (std::pair<WString, WString>{u"Exception", u"bad_alloc"}));
    // A find result of 0 means that the text begins with "FailureAnswer("; the line number after
    // it is left open so that edits to that unit do not break the test.
    EXPECT_EQ(events.back().properties[1].second.find(u"FailureAnswer("), 0u) << "the unit and line of the answer";
}

TEST_F(RequestRoadTest, FailuresThatTheHostMustSeePassThroughAndThreadStateIsRestored) {
    startSeance();
    // setBaseLocation returns the value it replaces, which is put back at the end. "/before" and
    // "en" differ from what the request sets, so a missed restore is visible.
    const WString previousBase = registry->setBaseLocation(u"/before");
    core::Thread::setResourceLocale(core::Locale(u"en"));
    // Run after each of the three ways a request can end: a normal answer, an error answer and an
    // exception that leaves the road.
    auto check = [&](const char* when) {
        EXPECT_EQ(registry->getBaseLocation(), u"/before") << when;
        EXPECT_EQ(core::Thread::resourceLocale().name(), u"en") << when;
    };
    // The location is percent-decoded, so "/demo%20base" becomes "/demo base". From the language
    // list the first entry is taken, and "ru-RU" becomes the locale name "ru_RU".
    std::vector<std::pair<std::string, std::string>> headers = {{"Ovra-BaseLocation", "/demo%20base"},
                                                                {"Accept-Language", "ru-RU,ru;q=0.9"}};
    server.behaviour = [&](zorv::IRequestContext* context) {
        EXPECT_EQ(registry->getBaseLocation(), u"/demo base");
        EXPECT_EQ(core::Thread::resourceLocale().name(), u"ru_RU");
        context->getResponse()->setStatus(200);
    };
    EXPECT_EQ(send("GET", "/qorib/test/x", seance, headers).status, 200u);
    check("after success");

    server.behaviour = [](zorv::IRequestContext*) { throw PontrelException(403); };
    EXPECT_EQ(send("GET", "/qorib/test/x", seance, headers).status, 403u);
    check("after an error answer");

    // This failure is not turned into an answer but thrown on to the host. The thread's state must
    // then be restored while the stack unwinds, since no code after the call runs.
    server.behaviour = [](zorv::IRequestContext*) { throw backend::BadServerContextException(u"gone"); };
    EXPECT_THROW(send("GET", "/qorib/test/x", seance, headers), backend::BadServerContextException);
    check("after an exception that passes through");
    registry->setBaseLocation(previousBase);
}

TEST_F(RequestRoadTest, AbandonedCallAnswersButKeepsNoResult) {
    startSeance();
    ComPtr<zorv::IInfoBasePontrelCallable> call;
    auto request = host::createHttpRequest({"GET", "/qorib/test/x", {}, nullptr, "127.0.0.1"});
    infoBaseService().createCall(call, request.get(), factory.get(), &provider, seance, {}, true);
    // The call is abandoned from inside its own run, when it has started but has no result yet.
    // That is the moment at which abandon succeeds.
    server.behaviour = [&](zorv::IRequestContext* context) {
        EXPECT_TRUE(call->abandon());
        context->getResponse()->setStatus(200);
    };
    ComPtr<core::IUnknown> answer;
    call->call(answer);
    // Abandoning does not stop the work: the caller still gets its answer, but the call object
    // keeps none, and a second abandon reports false.
    EXPECT_EQ(viewOf(answer.get()).status, 200u);
    EXPECT_FALSE(call->getResult());
    EXPECT_FALSE(call->abandon());

    ComPtr<zorv::IInfoBasePontrelCallable> completed;
    infoBaseService().createCall(completed, request.get(), factory.get(), &provider, seance, {}, true);
    // The default behaviour is restored because the earlier lambda would call abandon on the first
    // call object again.
    server.behaviour = nullptr;
    completed->call(answer);
    EXPECT_TRUE(completed->getResult());
    EXPECT_FALSE(completed->abandon()) << "a completed call cannot be abandoned";
}

TEST_F(RequestRoadTest, RefreshValuesSeanceHeaderAndCookie) {
    startSeance();
    // The flag and the message are separate sources of refresh values. The flag is cleared before
    // the second request while the message stays, so the two headers can be told apart.
    infoBase->setRefreshPending(true);
    server.behaviour = [&](zorv::IRequestContext* context) {
        processObject->queryService<host::IUserMessageService>()->addMessage(u"Saved");
        context->getResponse()->setStatus(200);
        // The server asks for the session header and cookie itself; both must carry the same
        // seance id that the request came in with.
        infoBaseService().setSessionHeader(context->getResponse(), context->getSessionId());
        infoBaseService().setIbSessionCookie(context->getResponse(), context->getSessionId());
    };
    Answer a = send("GET", "/qorib/test/x", seance);
    EXPECT_EQ(a.header("zorv-messages"), "1");
    EXPECT_EQ(a.header("zorv-refresh"), "1");
    EXPECT_EQ(a.header("zorv-session"), core::to_string(seance).toUtf8());
    EXPECT_NE(a.header("Set-Cookie").find("ibsession=" + core::to_string(seance).toUtf8()), std::string::npos);
    EXPECT_TRUE(a.header("zorv-predefinedCache").empty());

    infoBase->setRefreshPending(false);
    server.behaviour = nullptr;
    Answer b = send("GET", "/qorib/test/x", seance);
    // Sending the count does not consume the message: no new one is added for this request, yet
    // the header still says 1.
    EXPECT_EQ(b.header("zorv-messages"), "1") << "the message waits in the seance";
    EXPECT_TRUE(b.header("zorv-refresh").empty());

    Answer outside = send("GET", "/qorib/test/x", core::kNullGuid);
    EXPECT_TRUE(outside.header("zorv-messages").empty()) << "no seance, no refresh values";
}

TEST_F(RequestRoadTest, StoredAnswerSurvivesARestartOfTheHostAndTheInfobase) {
    startSeance();
    Answer first = post(1);
    // Status, header and body all differ from the default answer, so the comparison after the
    // restart shows that each of them was stored.
    server.behaviour = [](zorv::IRequestContext* context) {
        context->getResponse()->setStatus(201);
        context->getResponse()->setHeader("X-Made", u"once");
        core::write_all(context->getResponse()->getBodyStream().get(), "created");
    };
    Answer created = post(2);
    EXPECT_EQ(created.status, 201u);

    // Stopping the host drops what it held in memory. The replay can then come only from what the
    // infobase has kept on disk, and the current sync id must survive with it.
    stopHost();
    startHost();
    openInfoBase();
    // If request 2 ran again, the default behaviour would answer 200 with a "ran" body, which
    // could not equal the stored 201.
    server.behaviour = nullptr;
    Answer replay = post(2);
    EXPECT_EQ(replay, created);
    EXPECT_EQ(server.calls, 2);
}

TEST(ConnectStrings, ComposedFromTheRequest) {
    // Each case gives headers and a query and the exact string expected. Added parameters follow a
    // fixed order and not that of the query: "prmod=1&UC=u" gives UC, then prmod, then ws. A UC
    // already present is replaced where it stands, and a Usr from the header is dropped.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string query;
        const char16_t* expected;
    } cases[] = {
        {"unchanged", {{"Ovra-ConnectString", "File=\"C:\\b\";"}}, "", u"File=\"C:\\b\";"},
        {"Usr dropped", {{"Ovra-ConnectString", "File=\"x\";Usr=\"admin\";"}}, "", u"File=\"x\";"},
        {"UC appended", {{"Ovra-ConnectString", "File=\"x\";"}}, "UC=abc", u"File=\"x\";UC=\"abc\";"},
        {"UC, prmod, ws order",
         {{"Ovra-ConnectString", "File=\"x\";"}, {"Ovra-BaseLocation", "http://h/demo"}},
         "prmod=1&UC=u",
         u"File=\"x\";UC=\"u\";prmod=\"1\";ws=\"http://h/demo\";"},
        {"existing UC replaced in place", {{"Ovra-ConnectString", "UC=\"old\";File=\"x\";"}}, "UC=new",
         u"UC=\"new\";File=\"x\";"},
        {"qor scheme is no base location", {{"Ovra-ConnectString", "File=\"x\";"}, {"Ovra-BaseLocation", "QOR://h"}},
         "", u"File=\"x\";"},
        {"zone set at once", {{"Ovra-ConnectString", "File=\"x\";"}}, "Z=5", u"File=\"x\";Zn=\"5\";"},
        {"values cannot add parameters", {{"Ovra-ConnectString", "File=\"x\";"}}, "UC=a%22%3BUsr%3D%22b",
         u"File=\"x\";UC=\"a\"\";Usr=\"\"b\";"},
    };
    // No fixture runs for this test, so it registers the platform services itself. The scope is
    // declared after the process and is therefore undone before the process is destroyed.
    host::HostProcess localProcess;
    localProcess.registerPlatformServices();
    zorvtest::ScopedProcess localScope(&localProcess);
    for (const auto& c : cases) {
        // The query is percent-decoded before use, so "a%22%3BUsr%3D%22b" becomes a";Usr="b.
        // Doubling the inner quotes keeps all of it inside the UC value, and no separate Usr
        // parameter appears.
        std::string target = "/qorib" + (c.query.empty() ? std::string() : "?" + c.query);
        auto request = host::createHttpRequest({"GET", target, c.headers, nullptr, "127.0.0.1"});
        WString connectString;
        infoBaseService().composeConnectString(request.get(), connectString);
        EXPECT_EQ(connectString, c.expected) << c.name << ": " << connectString.toUtf8();
    }
}

TEST_F(RequestRoadTest, ClientVersionFollowsTheUserAgentUnlessTheSeanceStoresOne) {
    startSeance();
    core::Version seen;
    // The version is read while the request runs, because it is set for the request and may be
    // different once send has returned.
    server.behaviour = [&](zorv::IRequestContext* context) {
        seen = registry->getClientVersion();
        context->getResponse()->setStatus(200);
    };
    send("GET", "/qorib/test/x", seance, {{"User-Agent", "MobileClient/8.3"}});
    // The first two requests differ only in their user agent: the mobile client gets the version
    // 0.0 with the last two parts unset at -1, and another agent gets the current version.
    EXPECT_EQ(seen, core::Version(0, 0, -1, -1));
    send("GET", "/qorib/test/x", seance, {{"User-Agent", "Browser"}});
    EXPECT_EQ(seen, core::Version::getCurrentVersion());

    // The setting is written with the seance attached, and the null id detaches it again so that
    // the next request attaches it in the usual way.
    connection->attachSeance(seance, true, 0);
    connection->getSettingsStorage()->put(settingskeys::clientVersion(), core::create_text_value(u"8.3.12.1").get());
    connection->attachSeance(core::kNullGuid, true, 0);
    send("GET", "/qorib/test/x", seance, {{"User-Agent", "MobileClient/8.3"}});
    EXPECT_EQ(seen, core::Version(8, 3, 12, 1));
}

TEST_F(RequestRoadTest, PathsOutsideTheSeanceRootsAttachNoSeance) {
    startSeance();
    TestServer statics;
    registry->bind(u"/static", &statics);
    // Starts as a non-null id, so a null value afterwards proves both that the server ran and that
    // no seance was attached at that time.
    core::Guid during = core::create_UUID();
    statics.behaviour = [&](zorv::IRequestContext* context) {
        during = connection->currentSeanceId();
        context->getResponse()->setStatus(200);
    };
    auto notifications = core::query<host::IRequestNotificationReports>(
        processObject->queryService<host::IRequestNotificationService>());
    ASSERT_TRUE(notifications);
    const auto started = notifications->startedCount(), finished = notifications->finishedCount();
    // The request carries a seance and a sync id, and outside the seance roots neither takes
    // effect. The notification service must still see one start and one finish.
    Answer a = send("POST", "/static/file.css", seance, {{"zorv-request-sync-id", "7"}});
    EXPECT_EQ(a.status, 200u);
    EXPECT_TRUE(during.isNull());
    EXPECT_EQ(notifications->startedCount(), started + 1);
    EXPECT_EQ(notifications->finishedCount(), finished + 1);
    // The binding is removed while the local server still exists. The returned reference is
    // declared after the server, so it is released before the server is destroyed.
    ComPtr<zorv::IPontrelServer> unbound;
    registry->unbind(unbound, u"/static");
}

namespace {

// A request guard that counts its binds and unbinds.
struct GuardCounts {
    // The counts are static because the road creates the guard objects through the class record,
    // and the test never holds one.
    static inline int binds = 0;
    static inline int unbinds = 0;
};
class CountingGuard : public CountedObject<host::IRequestGuard> {
public:
    void bind(host::IInfoBaseContext*) override { ++GuardCounts::binds; }
    void unbind() override { ++GuardCounts::unbinds; }
};
// Registered under the request guard's own class id, so a request that asks for a guard gets the
// counting one.
constinit core::RODE_ClassRecord g_countingGuard =
    makeClassRecord(&host::IRequestGuard::clsid, &createNotAggregatable<CountingGuard>, core::kClassKindCounted);

}  // namespace

TEST_F(RequestRoadTest, TheGuardOfASeanceRequestIsUnboundWhenTheRequestEndsWhateverWayItEnds) {
    processObject->registerClass(processObject.get(), g_countingGuard);
    startSeance();
    // Reset after startSeance so that only the requests below are counted. Being static, the
    // counters would also keep values from an earlier run in the same process.
    GuardCounts::binds = GuardCounts::unbinds = 0;
    struct Case {
        const char* name;
        std::function<void(zorv::IRequestContext*)> behaviour;
        std::uint32_t status;
    } cases[] = {
        {"answered", [](zorv::IRequestContext* c) { c->getResponse()->setStatus(200); }, 200},
        {"failed", [](zorv::IRequestContext*) { throw PontrelException(409); }, 409},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.behaviour = c.behaviour;
        // The difference is taken for each case, so a missing unbind in one cannot be hidden by an
        // extra one in the other.
        const int before = GuardCounts::unbinds;
        EXPECT_EQ(send("GET", "/qorib/test/x", seance).status, c.status);
        EXPECT_EQ(GuardCounts::unbinds, before + 1) << "the guard bound at the start is unbound at the end";
    }
    EXPECT_EQ(GuardCounts::binds, 2);
    processObject->revokeClass(processObject.get(), g_countingGuard);
}

TEST_F(RequestRoadTest, TooLargeParameterValueIsAnsweredWithTheBackEndText) {
    startSeance();
    // The exception is given only a code and no text, so the words "too large" in the answer do
    // not come from this test.
    server.behaviour = [](zorv::IRequestContext*) { throw backend::SeanceContextException(12); };
    Answer a = send("GET", "/qorib/test/x", seance);
    EXPECT_EQ(a.header("zorv-error-code"), "-8");
    EXPECT_NE(a.body.find("too large"), std::string::npos) << a.body;
}

namespace {

// Plays a handler that runs the call from a serialised request and returns a serialised answer.
// The fields choose among three outcomes: an exception, no answer when the status is 0, or an
// answer with the given status.
class MappedHandler : public TestObject<zorv::IMappedCallHandler> {
public:
    ComPtr<core::IRandomAccessStream> runMappedCall(core::IRandomAccessStream* requestFile) override {
        // Rebuilding the request from the file shows that it was written completely. The result is
        // recorded before the handler fails or returns, so it is known for every outcome.
        auto builder = core::createObject<host::IRequestBuilder>(host::IRequestBuilder::clsid);
        seenRequest = builder && builder->buildRequest(requestFile);
        if (fail) throw core::Exception(u"mapped call failed");
        if (!answerStatus) return nullptr;
        auto answer = factory->newAnswer();
        core::query<host::IHttpResponse>(answer.get())->setStatus(answerStatus);
        auto stored = core::create_memory_stream();
        answer->writeAnswer(core::query<core::IOutputStream>(stored.get()).get());
        // Writing leaves the stream at its end; without going back to the start the reader would
        // find no answer.
        stored->seek(0);
        return stored;
    }
    // Not owned. It must be set before a call with a non-zero status, because runMappedCall uses
    // it without a check.
    host::IResponseFactory* factory = nullptr;
    std::uint32_t answerStatus = 0;
    bool fail = false, seenRequest = false;
};

}  // namespace

TEST_F(RequestRoadTest, ExecuteCallRunsInTheHandlersSeanceAndKeepsItAttached) {
    startSeance();
    // The test attaches the seance itself, as a host would that runs the call in its own seance.
    // Unlike a normal request, the call must leave that attachment in place.
    connection->attachSeance(seance, true, 0);
    auto request = host::createHttpRequest({"GET", "/qorib/test/x", {}, nullptr, "127.0.0.1"});
    ComPtr<host::IAnswerObject> answer;
    // No seance is passed here: the call works in the one that belongs to the handler.
    infoBaseService().executeCall(answer, &handler, request.get(), factory.get());
    ASSERT_TRUE(answer);
    EXPECT_EQ(viewOf(answer.get()).body, "ran 1");
    EXPECT_EQ(connection->currentSeanceId(), seance) << "no detach for a call the host runs itself";
    host::HostRequestState state;
    // The finished mark is kept with the request object, so the host can ask for it after the call
    // has returned.
    ASSERT_TRUE(host::hostRequestState(request.get(), state));
    EXPECT_TRUE(state.callFinished);
    // A null handler is refused as a bad argument and not turned into an error answer.
    EXPECT_THROW(infoBaseService().executeCall(answer, nullptr, request.get(), factory.get()),
                 core::IllegalArgumentException);
}

TEST_F(RequestRoadTest, CreateResponseAnswersSerialisedRequestsWithASerialisedAnswer) {
    startSeance();
    auto data = core::create_memory_stream();
    host::writeRequestData({"GET", "/qorib/test/y", {}, nullptr, "127.0.0.1"},
                           core::query<core::IOutputStream>(data.get()).get());
    // The reader starts at the stream's current position, so it has to be set back after writing.
    data->seek(0);
    ComPtr<core::IRandomAccessStream> stored;
    infoBaseService().createResponse(stored, &handler, data.get(), factory.get());
    ASSERT_TRUE(stored);
    // Reading the answer back through the factory checks that the stored form is complete and not
    // only that a stream was returned.
    auto rebuilt = factory->answerFromStored(stored.get());
    ASSERT_TRUE(rebuilt);
    Answer a = viewOf(rebuilt.get());
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.body, "ran 1");
    EXPECT_EQ(server.lastPath, u"/y");

    // Bytes that do not parse as a request are the caller's error and raise an exception, unlike
    // failures of the server, which become answers.
    auto garbage = core::create_memory_stream();
    core::write_all(garbage.get(), "not a request");
    garbage->seek(0);
    EXPECT_THROW(infoBaseService().createResponse(stored, &handler, garbage.get(), factory.get()),
                 core::IllegalArgumentException);
}

TEST_F(RequestRoadTest, MappedCallsAnswerWhatTheHandlerMappedOrMinusTwo) {
    MappedHandler mapped;
    mapped.factory = factory.get();
    auto request = host::createHttpRequest({"POST", "/qorib/test/x", {{"X-A", "1"}}, nullptr, "127.0.0.1"});
    ComPtr<host::IAnswerObject> answer;

    // A mapped answer comes back with its own status, here 202, which the default server never
    // gives.
    mapped.answerStatus = 202;
    infoBaseService().executeCallMapped(answer, &mapped, request.get(), factory.get());
    EXPECT_TRUE(mapped.seenRequest) << "the handler gets the request written out whole";
    EXPECT_EQ(viewOf(answer.get()).status, 202u);

    // A status of 0 makes the handler return null. The caller still receives an answer object,
    // with error code -2.
    mapped.answerStatus = 0;
    infoBaseService().executeCallMapped(answer, &mapped, request.get(), factory.get());
    EXPECT_EQ(viewOf(answer.get()).header("zorv-error-code"), "-2");

    // The handler now throws before it looks at the status. The exception must not reach the
    // caller, who sees the same -2 as for no answer.
    mapped.fail = true;
    infoBaseService().executeCallMapped(answer, &mapped, request.get(), factory.get());
    EXPECT_EQ(viewOf(answer.get()).header("zorv-error-code"), "-2");
}
