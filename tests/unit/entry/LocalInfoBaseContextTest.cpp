// The local infobase context: the process of its own that it makes and runs
// the calls in, what it tells the platform when it is made, when it sets,
// drops and closes its connection, its debug objects, and its replacement
// when a seance outlived a request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "DebugDoubles.h"
#include "LocalConnectionFixture.h"
#include "PlatformServices.h"
#include "core/Process.h"
#include "debug/SeanceDebugging.h"
#include "entry/LocalInfoBaseContextFactory.h"
#include "host/Services.h"
#include "module/ResourceRegistrar.h"
#include "module/SharedConstants.h"

using namespace zorvcore;
using namespace zorvtest;
using ::testing::_;
using Calls = std::vector<std::string>;

namespace {

// Wraps a lambda as the call handed to runInContext. It reports an empty id, refuses to be
// abandoned and has no result, so a test learns only from what its body does or throws.
class Callable : public TestObject<zorv::IInfoBasePontrelCallable> {
public:
    explicit Callable(std::function<void()> body) : body_(std::move(body)) {}
    void call(ComPtr<core::IUnknown>&) override { body_(); }
    WString getCallIdText() override { return {}; }
    bool abandon() override { return false; }
    ComPtr<host::ICallResponse> getResult() override { return nullptr; }

private:
    std::function<void()> body_;
};

// A version stamp a seance stored.
class StoredStamp : public CountedObject<host::IVersionStamp> {
public:
    explicit StoredStamp(host::VersionStamp stamp = {}) : stamp_(stamp) {}
    host::VersionStamp getStamp() override { return stamp_; }

private:
    host::VersionStamp stamp_;
};

class InfoBaseDebugRegistration : public TestObject<debugbase::IInfoBaseDebugRegistration> {
public:
    MOCK_METHOD(void, registerInfoBase, (const Guid&, const std::vector<std::uint32_t>&, const WString&), (override));
};
// The creator in the class record below captures nothing, so it can reach a test's mock only
// through this global. It has to point at a live mock before an object of the class is asked for.
InfoBaseDebugRegistration* g_infoBaseDebugRegistration = nullptr;
// Asking for this class makes no new object: the creator passes the requested interface on to the
// mock the global points at, so the calls land in the test's own expectations.
constinit core::RODE_ClassRecord g_infoBaseDebugRegistrationClass = makeClassRecord(
    &debugbase::IInfoBaseDebugRegistration::clsid,
    [](core::IUnknown*, const Guid& iid, void** out) { return g_infoBaseDebugRegistration->queryInterface(iid, out); },
    core::kClassKindCounted);

class HttpDebugServer : public TestObject<debugbase::IHttpDebugServerService> {
public:
    void setDebuggerURL(const core::URL& url) override { urls.push_back(url.toString()); }
    std::vector<WString> urls;
};

// The debug services that end with the process, telling in which order.
class EndingRelay : public TestObject<host::IDebugCommandsRelay> {
public:
    // Keeps a reference, not a copy, so that this double and the debug service's write into one
    // list and their order relative to each other can be read from it.
    explicit EndingRelay(std::vector<std::string>& ended) : ended_(ended) {}
    void requestStarted() override {}
    void attachTarget(host::IInfoBaseContext*, core::IUnknown*, std::uint32_t) override {}
    void shutdown() override { ended_.push_back("relay"); }

private:
    std::vector<std::string>& ended_;
};
class EndingDebugService : public TestObject<debugbase::IDebugService> {
public:
    explicit EndingDebugService(std::vector<std::string>& ended) : ended_(ended) {}
    void shutdown() override { ended_.push_back("debugService"); }

private:
    std::vector<std::string>& ended_;
};

class LocalContextTest : public LocalConnectionFixture {
protected:
    void SetUp() override {
        LocalConnectionFixture::SetUp();
        // Drops what the base fixture's set-up recorded, so that a test compares only the calls of
        // its own requests.
        log().clearRecordedCalls();
    }

    host::IPlatformCallReports& log() { return *processObject->queryService<host::IPlatformCallReports>(); }
    // The connection the next request's handler gets, and the process data it runs in.
    struct Seen {
        host::IInfoBaseContext* connection = nullptr;
        core::IProcessData* data = nullptr;
    };
    // Installs a handler, sends one request and returns what the handler saw. The pointers are
    // plain and hold no reference: a test that uses one after the context may have closed has to
    // take a ComPtr first. A null session sends the request outside any seance.
    Seen seenBy(const std::string& target, const core::Guid& session = {}) {
        Seen seen;
        server.behaviour = [&](zorv::IRequestContext* context) {
            seen.connection = context->getInfoBaseContext();
            seen.data = core::current_process_data();
            context->getResponse()->setStatus(200);
        };
        EXPECT_EQ((session.isNull() ? request(target) : requestInSeance(target, session)).status, 200u);
        // The handler refers to the local variable seen, which is gone once this method returns,
        // so it must not stay installed for a later request.
        server.behaviour = nullptr;
        return seen;
    }
    // The calls recorded from the first call of `from` on.
    Calls recordedFrom(const std::string& from) {
        // The list is copied into one variable because both ends of the range returned below have
        // to belong to the same vector. If `from` was not recorded, the search gives the end and
        // the result is empty, which the reopening test relies on.
        const Calls calls = log().recordedCalls();
        const auto first = std::find(calls.begin(), calls.end(), from);
        return {first, calls.end()};
    }

    // Doubles of the platform's debug services, which outlive the host process.
    ::testing::NiceMock<MockDebugServerService> debugServer;
    ::testing::StrictMock<InfoBaseDebugRegistration> infoBaseRegistration;
    HttpDebugServer httpDebugServer;
    // Declared before relay and debugService, which keep references to it: members are built in
    // this order and destroyed in reverse.
    std::vector<std::string> ended;
    EndingRelay relay{ended};
    EndingDebugService debugService{ended};
    ::testing::NiceMock<MockDebugRegistration> registration;
};

// The calls that a new connection records from the end of the opener on
// (the locale provider's come before, during the opener's callback): the
// connection's entries and its per-connection object.
const Calls kConnectionSet = {
    "connectionOpened",
    "connectionEntries connection set",
    "sdcData entry 0 set",
    "sdcData entry 1 set",
    "connectionEntries released",
    "perConnectionObject made 1",
};
// Resetting the thread state.
const Calls kThreadStateReset = {
    "typeInformation threadEntry 0 cleared",
    "typeInformation threadEntry 1 cleared",
    "typeInformation threadEntry 2 cleared",
    "connectionState cleared",
};

// Joins the parts in the order given, so that expected records can be put together from the shared
// fragments above.
Calls concat(std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace

TEST_F(LocalContextTest, CallsRunInAProcessOfTheContextsOwnThatDelegatesToTheHost) {
    for (std::uint8_t runInline : {0, 1}) {
        SCOPED_TRACE(runInline);
        local->setRunInline(runInline);
        core::RODE_Process* current = nullptr;
        host::IResourceRegistry* found = nullptr;
        // This handler serves only the next request, because seenBy replaces it. The values
        // current and found thus come from one request and first.data from a later one, so
        // comparing them also shows that the process outlives a request.
        server.behaviour = [&](zorv::IRequestContext* context) {
            current = core::current_process();
            // Looked up while the context's process is the current one. Getting the host's
            // registry back shows that the lookup is passed on to the host.
            found = core::queryService<host::IResourceRegistry>();
            context->getResponse()->setStatus(200);
        };
        EXPECT_EQ(request("/qorib/test/x").status, 200u);
        EXPECT_NE(current, processObject.get());
        EXPECT_EQ(found, registry) << "the registry the URL map is bound in";
        const Seen first = seenBy("/qorib/test/x");
        ASSERT_NE(first.data, nullptr) << "the call runs bound to the context's process data";
        EXPECT_EQ(current, first.data->process());
        EXPECT_EQ(first.data->settings().values().initializationValue, 1u) << "told 1 right after initialisation";
        EXPECT_EQ(seenBy("/qorib/test/x").data, first.data) << "one process for every call of the context";
        EXPECT_EQ(core::current_process_data(), nullptr) << "the caller's thread is unbound again";
        EXPECT_EQ(core::current_process(), processObject.get());
    }
}

TEST_F(LocalContextTest, RunInContextBindsOnceAndUnbindsAlsoWhenTheCallFails) {
    auto settings = std::make_shared<LocalInfoBaseSettings>();
    ComPtr<LocalInfoBaseContextFactory> contexts(new LocalInfoBaseContextFactory(settings));
    const auto context = contexts->createContext(WString::fromUtf8(connectString), {});
    EXPECT_EQ(core::current_process_data(), nullptr) << "the creation's process is not left bound";
    core::IProcessData* outer = nullptr;
    core::IProcessData* afterInner = nullptr;
    Callable inner([] {});
    // Enters the same context a second time from within a call. The inner body is empty because
    // only the state after it matters: had the inner run unbound the thread on its way out,
    // afterInner would be null while outer is not.
    Callable nested([&] {
        outer = core::current_process_data();
        ComPtr<core::IUnknown> out;
        context->runInContext(out, &inner, 2);
        afterInner = core::current_process_data();
    });
    ComPtr<core::IUnknown> out;
    context->runInContext(out, &nested, 1);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(afterInner, outer) << "a thread already in the process is neither bound nor unbound again";
    EXPECT_EQ(core::current_process_data(), nullptr);

    // The exception has to reach the caller, and the binding has to be undone on that path as
    // well, or the thread would stay bound to the context's process.
    Callable failing([] { throw core::Exception(u"the call fails"); });
    EXPECT_THROW(context->runInContext(out, &failing, 3), core::Exception);
    EXPECT_EQ(core::current_process_data(), nullptr);

    context->close();
    // Caught by hand rather than with EXPECT_THROW because the description is checked too. A call
    // that returns normally reaches ADD_FAILURE.
    try {
        context->runInContext(out, &inner, 4);
        ADD_FAILURE() << "a closed context runs no call";
    } catch (const core::IllegalStateException& e) {
        EXPECT_NE(e.description().find(u"m_isValid"), WString::npos);
    }
    // This factory was built from settings of its own, so the test also releases the registry
    // bindings that belong to them, while the settings object is still alive.
    ResourceRegistrar::releaseBindings(registry, settings.get());
}

TEST_F(LocalContextTest, TheApplicationVuzOzevivAzuzuzivoIsToldToTheRuntimeEnvironmentInAnyCase) {
    struct Case {
        const char16_t* application;
        bool told;
    } cases[] = {{u"VuzOzevivAzuzuzivo", true}, {u"vuzozevivAZUZUZIVO", true}, {u"WebClient", false}, {u"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.application).toUtf8());
        // Each case takes a fresh connection, since the name is told when the process is made and
        // a process already running would not show it. The name is therefore set before the first
        // request.
        ComPtr<zorv::ILocalInfoBasePontrelConnection> connection;
        ASSERT_EQ(processObject->createObject(CLSID_LocalInfoBasePontrelConnection, nullptr,
                                              zorv::ILocalInfoBasePontrelConnection::iid, connection.putVoid()),
                  core::kOk);
        connection->setApplicationName(c.application);
        log().clearRecordedCalls();
        local = connection;
        EXPECT_EQ(request("/qorib/test/x").status, 200u);
        const Calls expected = c.told ? Calls{"runtimeEnvironment vuzOzevivAzuzuzivoApplication", "processStarted"}
                                      : Calls{"processStarted"};
        Calls calls = log().recordedCalls();
        // Cuts the record after the first processStarted. For a matching name two entries remain,
        // the notice and then the start; for the others the start must be the very first entry.
        calls.erase(std::find(calls.begin(), calls.end(), "processStarted") + 1, calls.end());
        EXPECT_EQ(calls, expected) << "told before the process is started";
        stop();
    }
}

TEST_F(LocalContextTest, TheTemporaryFilesGoToTheHostOfTheSettingsPath) {
    // The temporary directory belongs to the host and outlasts the connection, so the old value is
    // kept and put back at the end. The checks are EXPECTs, which let the test run on to that line
    // when they fail.
    const std::string before = core::temp_directory();
    const std::filesystem::path files = directory / "files";
    std::filesystem::create_directories(files);
    local->setTempFilesPath(WString::fromUtf8(files.string()));
    EXPECT_EQ(request("/qorib/test/x").status, 200u);
    EXPECT_EQ(core::temp_directory(), files.string());
    core::set_temp_directory(before);
}

TEST_F(LocalContextTest, SettingUsingAndClosingTheConnectionTellThePlatformInOrder) {
    bool called = false;
    local->setCallbacks({[&](core::IUnknown*) { called = true; }, {}});
    // The counter keeps running from earlier work, so only its growth by one is checked.
    const std::uint64_t trims = core::trimmed_working_set_count();
    const Seen seen = seenBy("/qorib/test/x");
    EXPECT_EQ(recordedFrom("connectionOpened"), kConnectionSet);
    // A worked reading: the line above proved that exactly 6 calls run from connectionOpened to
    // the end. A tail longer than 6 must begin earlier, so currentConnection was set before
    // connectionOpened. Had it never been set, the tail would be empty and 0 > 6 would fail.
    EXPECT_GT(recordedFrom("currentConnection set").size(), kConnectionSet.size())
        << "the regional settings were applied while the opener ran";
    EXPECT_EQ(core::trimmed_working_set_count(), trims + 1) << "the working set is trimmed once the connection is set";
    auto* backendConnection = dynamic_cast<backend::FileInfoBaseConnection*>(seen.connection);
    ASSERT_NE(backendConnection, nullptr);
    EXPECT_TRUE(backendConnection->hasConnectionCallback()) << "the host's callback is the connection's";
    EXPECT_FALSE(called);

    log().clearRecordedCalls();
    // Holds a reference across stop(), so that the process data can still be asked whether it was
    // shut down.
    const ComPtr<core::IProcessData> data(seen.data);
    stop();
    // The whole record is compared: five calls, with no sdcData clearing. Dropping a connection
    // for a reopening, in the next test, records two such clearings first.
    EXPECT_EQ(log().recordedCalls(), concat({{"perConnectionObject released"}, kThreadStateReset}));
    EXPECT_TRUE(data->isShutDown()) << "the process is shut down";
}

TEST_F(LocalContextTest, ASessionStoredAgainstAnotherVersionReopensTheConnection) {
    startSeance();
    const host::VersionStamp current = core::query<host::IVersionStampSource>(
                                           connection->getConfigurationManager().get())
                                           ->getVersionStamp(u"");
    host::VersionStamp otherNumber = current, otherIdentifier = current, sameCompared = current;
    // Byte 16 lies within the 20 compared bytes, 0 to 19, and so does byte 0 below; flipping a
    // single bit in either is enough to make the stamps differ.
    otherNumber[16] ^= 1;
    otherIdentifier[0] ^= 1;
    sameCompared[23] ^= 1;  // beyond the 20 bytes compared
    struct Case {
        const char* name;
        std::optional<host::VersionStamp> stored;
        bool reopened;
    } cases[] = {
        {"no stamp", std::nullopt, false},
        {"the same stamp", sameCompared, false},
        {"another number", otherNumber, true},
        {"another identifier", otherIdentifier, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Seen before = seenBy("/qorib/test/x", seance);
        // Attaches the seance directly to write the stamp into its settings storage, then detaches
        // it, so that the request below attaches it anew and meets the stored stamp. The record is
        // cleared only afterwards, which keeps these steps out of the comparison.
        connection->attachSeance(seance, true, 0);
        const auto storage = connection->getSettingsStorage();
        storage->put(settingskeys::infoBaseVersionStamp(),
                     c.stored ? core::makeObject<StoredStamp, core::IUnknown>(*c.stored).get() : nullptr);
        connection->attachSeance(core::kNullGuid, true, 0);
        log().clearRecordedCalls();
        const Seen after = seenBy("/qorib/test/x", seance);
        const Calls dropping = concat({{"sdcData entry 0 cleared", "sdcData entry 1 cleared", "perConnectionObject released"},
                                       kThreadStateReset});
        Calls calls = log().recordedCalls();
        EXPECT_EQ(recordedFrom("connectionOpened"), c.reopened ? kConnectionSet : Calls{});
        // When the connection is reopened, only the first 7 calls are compared, 3 for dropping it
        // and 4 for the thread state, as the opening follows them. When it is not, the record must
        // be empty altogether, so any stray call fails the check.
        calls.resize(std::min(calls.size(), dropping.size()));
        EXPECT_EQ(calls, c.reopened ? dropping : Calls{});
        EXPECT_EQ(after.data, before.data) << "the context stays";
    }
}

TEST_F(LocalContextTest, AContextWhoseSeanceStayedAttachedIsClosedAndReplaced) {
    startSeance();
    const Seen first = seenBy("/qorib/test/x");
    // Besides allowing the shutdown check, the held references keep the old objects' addresses
    // from being reused, so the later inequality checks really tell new objects from old ones.
    const ComPtr<core::IProcessData> firstData(first.data);
    ComPtr<host::IInfoBaseContext> kept(first.connection);
    server.behaviour = [&](zorv::IRequestContext* context) {
        // The seance is attached on the job's thread past the road's own detach.
        kept->attachSeance(seance, true, 0);
        context->getResponse()->setStatus(200);
    };
    EXPECT_EQ(request("/qorib/test/x").status, 200u);
    EXPECT_TRUE(firstData->isShutDown()) << "closed after the request";
    const Seen next = seenBy("/qorib/test/x");
    EXPECT_NE(next.data, firstData.get()) << "a new context serves the next request";
    EXPECT_NE(next.connection, first.connection);
    // The seance is still attached to the replaced connection, which this test alone may be
    // keeping alive, so it is detached before the reference goes.
    kept->attachSeance(core::kNullGuid, true, 0);
}

TEST_F(LocalContextTest, TcpDebuggingMakesTheDebugObjectAndRegistersTheInfobaseWithTheDebugger) {
    g_infoBaseDebugRegistration = &infoBaseRegistration;
    processObject->registerClass(processObject.get(), g_infoBaseDebugRegistrationClass);
    processObject->registerService(debugbase::ITCPDebugServerService::iid, &debugServer);
    // The callback supplies hostObject, which must arrive as the first argument of
    // createDebugServer; madeObject is what that call hands out and what the context has to hold.
    FakeDebugTarget hostObject, madeObject;

    ::testing::InSequence order;
    EXPECT_CALL(debugServer, createDebugServer(&hostObject, core::kNullGuid,
                                               ::testing::ElementsAre(::testing::StrEq("DebugServerComponent"),
                                                                      ::testing::StrEq("DebugTargetComponent")),
                                               WString(u"Range=\"1560:1591\"")))
        .WillOnce(HandOut<core::IUnknown>(madeObject));
    EXPECT_CALL(infoBaseRegistration, registerInfoBase(core::kNullGuid, (std::vector<std::uint32_t>{2, 8, 64, 512, 8192, 2048}),
                                             WString(u"tcp://127.0.0.1:1560")));
    local->setDebugSettings({1, u"tcp://127.0.0.1:1560"}, 0);
    local->setCallbacks({{}, [&]() -> core::IUnknown* { return &hostObject; }});
    seenBy("/qorib/test/x");
    EXPECT_GT(madeObject.references, 1) << "the context keeps the debug object";
    stop();
    EXPECT_EQ(madeObject.references, 1) << "and lets it go when it closes";
    // The class record leads to a mock that ends with this test, so the host must not be able to
    // create from it afterwards.
    processObject->revokeClass(processObject.get(), g_infoBaseDebugRegistrationClass);
}

TEST_F(LocalContextTest, HttpDebuggingGivesTheHttpDebugServerTheDebuggersAddress) {
    processObject->registerService(debugbase::IHttpDebugServerService::iid, &httpDebugServer);
    local->setDebugSettings({2, u"http://127.0.0.1:1550"}, 0);
    seenBy("/qorib/test/x");
    // Comparing the whole list also shows that the address was given exactly once.
    EXPECT_EQ(httpDebugServer.urls, (std::vector<WString>{u"http://127.0.0.1:1550"}));
}

TEST_F(LocalContextTest, ClosingEndsTheDebugServicesOfTheProcessInOrder) {
    // The other two doubles write to the list themselves, but this mock needs an action to do so.
    // ON_CALL demands no call; a missing or repeated shutdown shows up in the final comparison
    // instead.
    ON_CALL(registration, shutdown()).WillByDefault([&] { ended.push_back("registration"); });
    processObject->registerService(host::IDebugCommandsRelay::iid, &relay);
    processObject->registerService(debugbase::IDebugService::iid, &debugService);
    processObject->registerService(debugbase::IDebugTargetRegistration::iid,
                                   static_cast<debugbase::IDebugTargetRegistration*>(&registration));
    seenBy("/qorib/test/x");
    // Serving a request must end none of the services; only closing does.
    EXPECT_TRUE(ended.empty());
    stop();
    EXPECT_EQ(ended, (std::vector<std::string>{"relay", "debugService", "registration"}));
}

TEST_F(LocalContextTest, TheProcessTakesTheRegionalSettingsOfItsConnection) {
    // The configuration is changed before the request, so the process read below takes its
    // settings from the demo's connection.
    reopenWithConfiguration(demoConfiguration());
    const Seen seen = seenBy("/qorib/test/x");
    ASSERT_NE(seen.data, nullptr);
    const core::ProcessSettings::Values values = seen.data->settings().values();
    EXPECT_EQ(values.locale.name(), u"en_US");
    EXPECT_EQ(values.firstDayOfWeek, 1) << "the demo's compatibility version, 8.3.4, is below 8.3.7: Monday first";
    EXPECT_FALSE(values.numericFormat) << "the demo's formats follow its locale";
    // Asked of the host's process, whereas the values above were read from the context's own.
    auto* environment = processObject->queryService<host::IRuntimeEnvironment>();
    EXPECT_FALSE(environment->getCurrentInfoBaseContext()) << "the current connection is the local process's";
}
