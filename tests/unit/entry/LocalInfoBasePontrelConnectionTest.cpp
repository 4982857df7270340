// The file-mode entry: the local connection, its worker thread and its context.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "LocalConnectionFixture.h"
#include "PlatformServices.h"
#include "components/Backend.h"
#include "core/ConfigFiles.h"
#include "core/Logger.h"
#include "core/Value.h"
#include "debug/SeanceDebugging.h"
#include "entry/LocalInfoBasePontrelConnection.h"
#include "errors/PontrelException.h"
#include "host/RequestJobTracker.h"
#include "host/Services.h"
#include "module/ComponentGlue.h"
#include "module/ModuleSettings.h"
#include "road/InfoBasePontrelSupport.h"

using namespace zorvcore;
using namespace zorvtest;

namespace {

using LocalConnectionTest = LocalConnectionFixture;

}  // namespace

// Three ways to lack a file infobase are tried: no connect string, an empty File value, and one
// that names only a server. Each has to end in 406 before the request gets as far as the server
// object, which is why its call counter must still be 0.
TEST_F(LocalConnectionTest, RequestsWithoutAFileConnectStringAre406AndMakeNoContext) {
    EXPECT_EQ(request("/qorib/test/x", {}).status, 406u);
    EXPECT_EQ(request("/qorib/test/x", {{"Ovra-ConnectString", "File=\"\";"}}).status, 406u);
    EXPECT_EQ(request("/qorib/test/x", {{"Ovra-ConnectString", "Srvr=\"host\";"}}).status, 406u);
    EXPECT_EQ(server.calls, 0);
    // This fails only when infobase.db exists with a length of zero. The existence test has to
    // come first, because file_size throws for a missing file and && stops before it.
    EXPECT_FALSE(std::filesystem::exists(directory / "infobase.db") &&
                 std::filesystem::file_size(directory / "infobase.db") == 0);
}

// The second request names a directory that does not exist and still gets 200, so its connect
// string is not used to open anything once a context is there. The body counts on from "ran 1" to
// "ran 2", which shows that the same server object answered both.
TEST_F(LocalConnectionTest, FirstConnectStringMakesTheContextLaterOnesReuseIt) {
    Answer first = request("/qorib/test/x");
    EXPECT_EQ(first.status, 200u);
    EXPECT_EQ(first.body, "ran 1");
    Answer other = request("/qorib/test/x", {{"Ovra-ConnectString", "File=\"/nonexistent/elsewhere\";"}});
    EXPECT_EQ(other.status, 200u) << "the context of the first request serves the later ones";
    EXPECT_EQ(other.body, "ran 2");
}

// Four callers send their requests at about the same time. The server behaviour counts how many
// jobs are inside it at once and notes the thread of each, so both an overlap and a second worker
// thread would show.
TEST_F(LocalConnectionTest, JobsOfSeveralThreadsRunOneAfterTheOtherOnTheWorker) {
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    int running = 0, overlaps = 0;
    server.behaviour = [&](zorv::IRequestContext* context) {
        {
            std::lock_guard lock(mutex);
            threads.push_back(std::this_thread::get_id());
            // Entering and counting happen under one lock. If a second job entered before the
            // first had left, it would raise running to 2 and be counted as an overlap.
            if (++running > 1) ++overlaps;
        }
        // The pause lies outside the lock on purpose. If the mutex were held here, it would keep
        // the jobs apart by itself and the test could not notice an overlap.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        {
            std::lock_guard lock(mutex);
            --running;
        }
        context->getResponse()->setStatus(200);
        core::write_all(context->getResponse()->getBodyStream().get(), context->getRequest()->getPath().toUtf8());
    };
    std::vector<std::thread> callers;
    // The vector has its full size before the threads start, so each caller writes its own element
    // and nothing is reallocated under them.
    std::vector<Answer> answers(4);
    // The index is captured by value because the loop goes on changing i while the threads run;
    // everything else is shared by reference.
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&, i] { answers[i] = request("/qorib/test/" + std::to_string(i)); });
    // After the joins no caller is running, so the vectors and counters can be read below without
    // the mutex.
    for (auto& t : callers) t.join();
    EXPECT_EQ(overlaps, 0);
    // A wrong count must end the test here, since front() on an empty vector would be undefined.
    ASSERT_EQ(threads.size(), 4u);
    for (auto& id : threads) EXPECT_EQ(id, threads.front()) << "every job runs on the one worker thread";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(answers[i].body, "/qorib/test/" + std::to_string(i)) << "each caller gets its own answer";
}

// With the inline setting on, each job runs on the thread that called request, so six callers give
// six different thread ids. The set is guarded by the mutex, while the success count is atomic
// because callers raise it outside the lock.
TEST_F(LocalConnectionTest, InlineJobsRunConcurrentlyOnTheCallersThreads) {
    local->setRunInline(1);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    server.behaviour = [&](zorv::IRequestContext* context) {
        {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        context->getInfoBaseContext();  // the connection is opened by whichever thread comes first
        context->getResponse()->setStatus(200);
    };
    std::vector<std::thread> callers;
    std::atomic<int> ok{0};
    for (int i = 0; i < 6; ++i)
        callers.emplace_back([&] {
            // Six threads with five requests each make the 30 successes expected below. Several
            // rounds per thread mix the first opening of the connection with its later use.
            for (int n = 0; n < 5; ++n)
                if (request("/qorib/test/x").status == 200) ++ok;
        });
    for (auto& t : callers) t.join();
    EXPECT_EQ(ok.load(), 30);
    // The count holds even if one thread ends before another starts: the id of a finished thread
    // may be reused only after it has been joined, and the joins come after all threads were
    // created.
    EXPECT_EQ(threads.size(), 6u);
}

// A PontrelException passes its own code on as the status, so 404 stays 404. Exceptions of the
// standard library carry no status and become 500, whether they report lack of memory or something
// else. The last request shows that none of them ended the worker.
TEST_F(LocalConnectionTest, FailuresInsideTheJobStillAnswer) {
    server.behaviour = [](zorv::IRequestContext*) { throw PontrelException(404); };
    EXPECT_EQ(request("/qorib/test/x").status, 404u);
    server.behaviour = [](zorv::IRequestContext*) { throw std::bad_alloc(); };
    EXPECT_EQ(request("/qorib/test/x").status, 500u);
    server.behaviour = [](zorv::IRequestContext*) { throw std::runtime_error("not a platform exception"); };
    EXPECT_EQ(request("/qorib/test/x").status, 500u);
    // Without a behaviour of the test's own, the server goes back to its normal answer.
    server.behaviour = nullptr;
    EXPECT_EQ(request("/qorib/test/x").status, 200u) << "the worker goes on serving";
}

// The request before the stop gets 200, so the 503 afterwards comes from stopping and not from a
// connection that never worked.
TEST_F(LocalConnectionTest, AfterStopRequestsAre503) {
    EXPECT_EQ(request("/qorib/test/x").status, 200u);
    static_cast<LocalInfoBasePontrelConnection*>(local.get())->stop();
    EXPECT_EQ(request("/qorib/test/x").status, 503u);
}

// Whether the new thread has begun to run when stop is called depends on the scheduler, so the
// pair is repeated 20 times to meet both orders. In either case the state must be kStopped as soon
// as stop returns.
TEST(LocalWorker, StoppingBeforeTheThreadRanLeavesNoJobWaiting) {
    for (int i = 0; i < 20; ++i) {
        ConnectionWorkerThread worker;
        worker.stop();
        EXPECT_EQ(worker.state(), ConnectionWorkerThread::kStopped);
    }
}

// A context is kept for later requests only if it could be opened. The behaviour asks for the
// infobase context inside the job, so the failure arises there and comes back as 503; the next
// request, with a usable connect string, must not meet the failed context again.
TEST_F(LocalConnectionTest, ContextThatFailedToOpenIsReplacedOnTheNextRequest) {
    server.behaviour = [](zorv::IRequestContext* context) {
        context->getInfoBaseContext();
        context->getResponse()->setStatus(200);
    };
    Answer failed = request("/qorib/test/x", {{"Ovra-ConnectString", "File=\"/nonexistent/zorv-infobase\";"}});
    EXPECT_EQ(failed.status, 503u) << "the infobase cannot be opened";
    Answer next = request("/qorib/test/x");
    EXPECT_EQ(next.status, 200u) << "a new context is made from the next request's connect string";
}

// The numbers are read from the callId property of the trace records, so the trace is switched on
// and a sink collects them. The request refused with 406 uses up number 2 without leaving a
// record, hence the expected list is 1 and 3.
TEST_F(LocalConnectionTest, RequestNumbersStartAtOneAndCountEveryRequest) {
    std::vector<WString> callIds;
    core::RODE_LoggerBase::setTraceEnabled(true);
    core::RODE_LoggerBase::setSink([&](const core::LogRecord& r) {
        // Records of other loggers, and those without properties, say nothing about the numbering.
        if (r.logger != "InfoBasePontrelSupport" || r.properties.empty()) return;
        for (auto& [key, value] : r.properties)
            if (key == u"callId") callIds.push_back(value);
    });
    request("/qorib/test/x");
    request("/qorib/test/x", {});  // 406: counted, never reaches the infobase service
    request("/qorib/test/x");
    // The sink refers to the local vector callIds, so it must be taken out before this function
    // returns.
    core::RODE_LoggerBase::setSink({});
    core::RODE_LoggerBase::setTraceEnabled(false);
    EXPECT_EQ(callIds, (std::vector<WString>{u"1", u"3"}));
}

// A component name that cannot be found is added to the module's list for one request only. The
// answer must carry the module's own text for this error, and the next request must succeed.
TEST_F(LocalConnectionTest, MissingComponentAnswers500WithTheModuleText) {
    // This has to be a reference: the name must get into the settings that the connection reads,
    // not into a copy.
    auto& components = moduleSettings().fileInfoBaseComponents;
    components.push_back("NoSuchComponent");
    Answer a = request("/qorib/test/x");
    // The name is removed before anything is checked, so the last request and later tests find the
    // list as it was.
    components.pop_back();
    EXPECT_EQ(a.status, 500u);
    EXPECT_NE(a.body.find(loadModuleString("IDS_ERR_FILEINFOBASE_COMPONENT_MISSING").toUtf8()), std::string::npos) << a.body;
    EXPECT_EQ(request("/qorib/test/x").status, 200u) << "no context was cached by the failure";
}

// Only the value between the quotes of Pwd is replaced. Six letters become three asterisks, so the
// length is hidden too, and a string without a password comes back unchanged.
TEST(LocalContextFactory, TraceNeverShowsThePassword) {
    EXPECT_EQ(maskConnectStringPassword(u"File=\"x\";Usr=\"a\";Pwd=\"secret\";"), u"File=\"x\";Usr=\"a\";Pwd=\"***\";");
    EXPECT_EQ(maskConnectStringPassword(u"File=\"x\";"), u"File=\"x\";");
}

TEST_F(LocalConnectionTest, TcpDebuggingThatCannotBeSetUpIsSwitchedOffAndTheInfobaseStillOpens) {
    auto* properties = processObject->queryService<core::IApplicationProperties>();
    ASSERT_NE(properties, nullptr);
    // The property has a value before the request, so the checks at the end read what opening the
    // infobase has put in its place.
    properties->setProperty(u"App/CurrentRunTimeSeanceDebugSettings", core::create_text_value(u"stale").get());
    local->setDebugSettings({1, u"tcp://127.0.0.1:1560"}, 0);
    server.behaviour = [](zorv::IRequestContext* context) {
        context->getInfoBaseContext();
        context->getResponse()->setStatus(200);
    };
    EXPECT_EQ(request("/qorib/test/x").status, 200u);
    auto stored = properties->getProperty(u"App/CurrentRunTimeSeanceDebugSettings");
    ASSERT_TRUE(stored);
    SeanceDebugSettings settings;
    ASSERT_TRUE(parseSeanceDebugSettings(stored->getTextValue().toUtf8(), settings));
    EXPECT_EQ(settings.debugMode, 0u) << "debugging is switched off";
}

// The limit is tested from both sides: code 217 opens, 218 is refused with code 2 and a
// description.
TEST_F(LocalConnectionTest, OpenerRefusesConfigurationsNewerThanTheModuleAccepts) {
    auto* opener = processObject->queryService<zorv::IInfoBaseConnectionOpener>();
    ASSERT_NE(opener, nullptr);
    const WString cs = WString::fromUtf8(connectString);
    const host::SeanceDebugSettings debug;
    std::array<std::uint8_t, 24> record{};
    ComPtr<host::IInfoBaseContext> opened;
    infoBase->setConfigurationVersionCode(217);
    opener->open(opened, cs, u"WebClient", 0, record, debug, nullptr, false, false, nullptr);
    EXPECT_TRUE(opened);

    infoBase->setConfigurationVersionCode(218);
    auto reports = core::query<host::IProcessContextReports>(processObject->queryService<host::IProcessContextService>());
    // The count is taken after the accepted open, so the one extra report expected below can only
    // come from the refused one.
    const auto before = reports->reportCount();
    try {
        opener->open(opened, cs, u"WebClient", 0, record, debug, nullptr, false, false, nullptr);
        // Reaching this line means that open returned normally. It records a failure without
        // leaving the test, so the report count is still checked.
        ADD_FAILURE() << "a newer configuration must be refused";
    } catch (const backend::ConfigMngrException& e) {
        EXPECT_EQ(e.code(), 2);
        EXPECT_FALSE(e.description().empty()) << "the refusal says why";
    }
    EXPECT_EQ(reports->reportCount(), before + 1) << "reported before it is thrown";
}

// The first request makes the context, and with it the binding of the module's URL map under
// /qorib. Stopping the connection must remove that binding.
TEST_F(LocalConnectionTest, TheModulesServersAreUnboundWhenTheConnectionStops) {
    request("/qorib/test/x");
    ComPtr<zorv::IPontrelServer> root;
    WString prefix;
    ASSERT_TRUE(registry->find(u"/qorib/ping", root, prefix)) << "the context bound the module's URL map";
    EXPECT_EQ(prefix, u"/qorib");
    root.detach();
    static_cast<LocalInfoBasePontrelConnection*>(local.get())->stop();
    // The prefix is compared as well, because find may still succeed through some other binding;
    // only one under /qorib would be a failure.
    EXPECT_FALSE(registry->find(u"/qorib/ping", root, prefix) && prefix == u"/qorib");
    root.detach();
}

// Two connections of one process share the module's servers. The binding has to survive the stop
// of the first and go with the stop of the second.
TEST_F(LocalConnectionTest, ServersStayBoundWhileAnotherConnectionOfTheProcessUsesThem) {
    ComPtr<zorv::ILocalInfoBasePontrelConnection> other;
    ASSERT_EQ(processObject->createObject(CLSID_LocalInfoBasePontrelConnection, nullptr,
                                          zorv::ILocalInfoBasePontrelConnection::iid, other.putVoid()),
              core::kOk);
    // The fixture's own request helper is not used here, because each request must go through the
    // connection that is passed in.
    auto requestThrough = [&](zorv::ILocalInfoBasePontrelConnection* connection, const std::string& target) {
        auto http = host::createHttpRequest({"GET", target, {{"Ovra-ConnectString", connectString}}, nullptr, "127.0.0.1"});
        ComPtr<host::IAnswerObject> answer;
        connection->handleRequest(answer, http.get(), factory.get());
        return viewOf(answer.get());
    };
    // The 403 is enough for this test: it comes from the bound root server, so the request got
    // through the connection to the module's paths. Both connections are used before either is
    // stopped.
    EXPECT_EQ(requestThrough(local.get(), "/qorib/ping").status, 403u) << "no seance: the root server refuses";
    EXPECT_EQ(requestThrough(other.get(), "/qorib/ping").status, 403u);
    // Gives the bound server as a bare pointer, or null when /qorib is not bound. The pointer
    // serves only for comparing identity and is never dereferenced here.
    auto boundRoot = [&] {
        ComPtr<zorv::IPontrelServer> root;
        WString prefix;
        const bool found = registry->find(u"/qorib/ping", root, prefix) && prefix == u"/qorib";
        // The pointer is read before detach, which empties root.
        zorv::IPontrelServer* server = found ? root.get() : nullptr;
        root.detach();
        return server;
    };
    zorv::IPontrelServer* const root = boundRoot();
    ASSERT_NE(root, nullptr);

    static_cast<LocalInfoBasePontrelConnection*>(local.get())->stop();
    EXPECT_EQ(boundRoot(), root) << "the other connection still serves the module's paths with the same servers";
    EXPECT_EQ(requestThrough(other.get(), "/qorib/ping").status, 403u);

    static_cast<LocalInfoBasePontrelConnection*>(other.get())->stop();
    EXPECT_EQ(boundRoot(), nullptr) << "the last connection unbinds them";
}

namespace {

// The platform's job tracker, recording what it is told.
std::vector<std::string> g_trackerEvents;
// The process creates the tracker itself, so the test has no instance to ask and the events go to
// a global list. They are added without a lock, which fits a test that sends one request at a
// time.
class RecordingTracker : public CountedObject<host::IRequestJobTracker> {
public:
    void jobBuilt(std::uint32_t requestNumber) override { g_trackerEvents.push_back("built " + std::to_string(requestNumber)); }
    void jobStarted() override { g_trackerEvents.push_back("started"); }
    void jobEnded() override { g_trackerEvents.push_back("ended"); }
};
// The record carries the class id of the platform's tracker, so while it is registered, creating
// that class yields the recording one.
constinit core::RODE_ClassRecord g_recordingTracker = makeClassRecord(
    &host::IRequestJobTracker::clsid, &createNotAggregatable<RecordingTracker>, core::kClassKindCounted);

}  // namespace

// A job that throws must still report its end, on the worker thread as well as inline, so the
// behaviour fails with 409 in both rounds. The request without a connect string adds no event
// because no job is built for it; the list therefore stops at request 2.
TEST_F(LocalConnectionTest, EveryJobTellsTheTrackerItWasBuiltStartedAndEndedAlsoWhenItFails) {
    processObject->registerClass(processObject.get(), g_recordingTracker);
    // The list is global and would otherwise keep events from an earlier run of the test.
    g_trackerEvents.clear();
    server.behaviour = [](zorv::IRequestContext*) { throw PontrelException(409); };
    for (std::uint8_t runInline : {0, 1}) {
        local->setRunInline(runInline);
        request("/qorib/test/x");
    }
    EXPECT_EQ(request("/qorib/test/x", {}).status, 406u) << "a request refused before its job is built";
    processObject->revokeClass(processObject.get(), g_recordingTracker);
    EXPECT_EQ(g_trackerEvents, (std::vector<std::string>{"built 1", "started", "ended", "built 2", "started", "ended"}));
}
