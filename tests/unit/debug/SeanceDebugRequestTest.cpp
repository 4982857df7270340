// The debugging request of a session start: the descriptor a new seance is
// opened with (protocol conflicts, the debugger address, headers before
// query parameters), the registration of the requested debugger once the
// user is authenticated, and the preparation or reset of the session's
// debugging, against doubles of the debug components.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "DebugDoubles.h"
#include "debug/SeanceDebugRequest.h"
#include "debug/SeanceDebugging.h"
#include "errors/DebuggerPontrelServerException.h"
#include "errors/PontrelException.h"
#include "host/Services.h"
#include "module/SharedConstants.h"
#include "module/ZorvModule.h"

namespace {

using namespace zorvcore;
using core::ComPtr;
using core::Guid;
using core::WString;
using debugbase::kRegistrationModeHTTP;
using debugbase::kRegistrationModeTCP;
using ::testing::_;
using ::testing::Field;
using ::testing::NiceMock;
using ::testing::Return;
using zorvtest::HandOut;

// The seance the context double reports; the TCP test expects this same identifier when targets
// are attached.
constexpr Guid kSeance = core::guid("5E0A7C13-94B2-4D6F-8A31-C7E2B9D40F68");
// The three hosts differ so that the address in a result tells which source it was taken from.
const WString kHeaderAddress = u"http://header-debugger:1550/";
const WString kQueryAddress = u"http://query-debugger:1550/";
const WString kSeanceAddress = u"http://seance-debugger:1550/";

// Texts are compared as UTF-8 so that a failed check prints them readably.
std::string u8(const WString& text) { return text.toUtf8(); }

// What `action` raises as PontrelException: its status and description; a
// status no answer has when it raises nothing or something else.
std::int32_t statusRaised(const std::function<void()>& action, std::string* description = nullptr) {
    try {
        action();
    } catch (const PontrelException& e) {
        // Written only when a PontrelException was caught; otherwise the caller's string keeps its
        // old content, and a check of the text fails along with the status.
        if (description) *description = u8(e.description());
        return e.getStatus();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception: " << e.what();
        return 1;
    }
    ADD_FAILURE() << "nothing raised";
    return 1;
}

// Also the beginning of every conflict text. The tests compare whole strings, so an invalid
// protocol and a conflicting one cannot be mistaken for each other.
const std::string kWrongProtocol = "Wrong debugging protocol";
// The server's protocol comes first: conflict("http", "tcp") ends in "the server uses http, the
// client requested tcp".
std::string conflict(const char* server, const char* requested) {
    return "Wrong debugging protocol: the server uses " + std::string(server) + ", the client requested " + requested;
}

// A process with the doubles the test adds, a request, and a context whose
// seance belongs to the web client and may be debugged.
class SeanceDebugRequestTest : public ::testing::Test {
protected:
    // None means that the registration service is not in the process at all. NotConfigured means
    // that it is there but has no protocol set. The code under test treats the two differently, so
    // they must stay separate.
    enum class Server { None, NotConfigured, TCP, HTTP };

    // Sets the defaults with ON_CALL, which a test may override with a later ON_CALL or an
    // EXPECT_CALL. No registration and no runtime environment is added here; tests that need them
    // call withServer() and liteProcess() or fill a process of their own.
    void SetUp() override {
        process.addInstance(debugbase::IDebuggerConnectionFactory::clsid, &factory);
        ON_CALL(factory, createConnection(_)).WillByDefault(HandOut<debugbase::IDebugTarget>(connection));
        ON_CALL(context, getApplicationName()).WillByDefault(Return(WString(u"WebClient")));
        ON_CALL(context, isDebuggingAllowed()).WillByDefault(Return(true));
        ON_CALL(context, currentSeanceId()).WillByDefault(Return(kSeance));
        ON_CALL(context, getInfoBaseId()).WillByDefault(Return(core::guid("A1B2C3D4-0000-4000-8000-000000000001")));
        ON_CALL(context, getSettingsStorage()).WillByDefault(HandOut<host::ISettingsStorage>(storage));
        process.addService(core::IApplicationProperties::iid, &properties);
        ON_CALL(properties, setProperty(_, _)).WillByDefault(Return(true));
    }

    // Adds to the fixture's process only. Tests that make a process for each case repeat these
    // steps with a registration of their own.
    void withServer(Server server) {
        if (server == Server::None) return;
        zorvtest::addService<debugbase::IDebugTargetRegistration>(process, registration);
        if (server == Server::NotConfigured) registration.notConfigured();
        else registration.serves(server == Server::TCP ? kRegistrationModeTCP : kRegistrationModeHTTP);
    }
    // May be called again within a test: the later ON_CALL takes precedence, so the last value
    // given counts.
    void liteProcess(bool lite) {
        zorvtest::addService<host::IRuntimeEnvironment>(process, environment);
        ON_CALL(environment, isLiteDebugging()).WillByDefault(Return(lite));
    }
    // The text of the process property each time it is set.
    std::vector<std::string>& recordProperty() {
        // Declared later than the catch-all default of SetUp(), so gMock prefers it for this one
        // property; other properties still get the plain answer true.
        ON_CALL(properties, setProperty(WString(kCurrentRunTimeSeanceDebugSettingsProperty), _))
            .WillByDefault([this](const WString&, core::IValue* value) {
                // Appended and not overwritten, so that comparing the whole list also shows how
                // many times the property was set.
                propertyTexts.push_back(u8(value->getTextValue()));
                return true;
            });
        return propertyTexts;
    }

    // The query goes in as an argument of its own beside the request; here both come from the same
    // double.
    bool descriptor(SeanceDebugSettings& settings) {
        return getDebugProtocolDescriptor(&context, &request, request.query, settings);
    }
    // `server` receives the debug server that the preparation creates, if there is one.
    void build(ComPtr<core::IUnknown>& server, bool announce = false) {
        buildSeanceDebugSettings(server, &request, &context, request.query, announce);
    }
    // For tests that do not look at the debug server: it is released as soon as the call returns.
    void build() {
        ComPtr<core::IUnknown> server;
        build(server);
    }

    zorvtest::TestProcess process;
    // Takes the address of `process`, so it has to be declared after it; it is then also destroyed
    // first.
    zorvtest::ScopedProcess scope{&process};
    NiceMock<zorvtest::MockDebugRegistration> registration;
    NiceMock<zorvtest::MockConnectionFactory> factory;
    zorvtest::FakeDebugTarget connection;
    NiceMock<zorvtest::MockDebugContext> context;
    NiceMock<zorvtest::MockSettingsStorage> storage;
    NiceMock<zorvtest::MockRuntimeEnvironment> environment;
    NiceMock<zorvtest::MockApplicationProperties> properties;
    zorvtest::FakeHttpRequest request;
    // Shared by all rounds of a test, so a loop has to clear it before it records again.
    std::vector<std::string> propertyTexts;
};

// ---------------------------------------------------------------------------
// The descriptor of a new seance.

TEST_F(SeanceDebugRequestTest, TheRequestedProtocolIsCheckedAgainstTheServers) {
    using S = Server;
    // The rows fix the order of the checks. Without a registration even header 7 passes silently.
    // With one, a value other than 1 or 2 is an error, configured or not. Only then does a missing
    // configuration end the work without a descriptor, and only a configured server can conflict.
    struct Case {
        const char* name;
        // The header wins over the parameter only when it gives a number other than zero. Empty, 0
        // and text that is no number count as no request, so "0" with parameter 2 is judged as 2.
        std::optional<std::string> header;  // Ovra-debugProtocol
        // The large values are 2^32 + 1 and 2^32 + 2. Cut to 32 bits they would turn into 1 and 2
        // and be accepted as TCP and HTTP; they must be refused instead.
        std::optional<std::u16string> dbgmode;
        Server server;
        // Rows with an error text have false here, since the settings must stay untouched for them
        // too.
        bool built;                  // when nothing is raised
        std::string error;           // the text of -12; empty: none raised
    } const cases[] = {
        {"no request, HTTP server", {}, {}, S::HTTP, true, ""},
        {"no request, TCP server", {}, {}, S::TCP, true, ""},
        {"TCP on an HTTP server", "1", {}, S::HTTP, false, conflict("http", "tcp")},
        {"HTTP on a TCP server", "2", {}, S::TCP, false, conflict("tcp", "http")},
        {"TCP on a TCP server", "1", {}, S::TCP, true, ""},
        {"HTTP on an HTTP server", "2", {}, S::HTTP, true, ""},
        {"header 7", "7", {}, S::HTTP, false, kWrongProtocol},
        {"header 7, TCP server", "7", {}, S::TCP, false, kWrongProtocol},
        {"header 7, server not configured", "7", {}, S::NotConfigured, false, kWrongProtocol},
        {"header 0: the parameter decides", "0", u"2", S::TCP, false, conflict("tcp", "http")},
        {"empty header: the parameter decides", "", u"1", S::HTTP, false, conflict("http", "tcp")},
        {"header before parameter", "2", u"1", S::HTTP, true, ""},
        {"parameter TCP on an HTTP server", {}, u"1", S::HTTP, false, conflict("http", "tcp")},
        {"parameter 0", {}, u"0", S::HTTP, true, ""},
        {"parameter 3", {}, u"3", S::HTTP, false, kWrongProtocol},
        {"parameter -1", {}, u"-1", S::TCP, false, kWrongProtocol},
        {"header beyond 32 bits does not wrap to TCP", "4294967297", {}, S::TCP, false, kWrongProtocol},
        {"parameter beyond 32 bits does not wrap to HTTP", {}, u"4294967298", S::HTTP, false, kWrongProtocol},
        {"header that is no number", "tcp", {}, S::HTTP, true, ""},
        {"a conflict needs a configured server", "1", {}, S::NotConfigured, false, ""},
        {"no registration: nothing is checked", "7", {}, S::None, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A process for each row, so that the registration of one row is not found by the next.
        zorvtest::TestProcess caseProcess;
        zorvtest::ScopedProcess caseScope(&caseProcess);
        NiceMock<zorvtest::MockDebugRegistration> caseRegistration;
        if (c.server != Server::None) {
            zorvtest::addService<debugbase::IDebugTargetRegistration>(caseProcess, caseRegistration);
            if (c.server == Server::NotConfigured) caseRegistration.notConfigured();
            else caseRegistration.serves(c.server == Server::TCP ? kRegistrationModeTCP : kRegistrationModeHTTP);
        }
        // Validating registers nothing and does not ask for the permission.
        EXPECT_CALL(caseRegistration, registerDebugger(_, _, _)).Times(0);
        // The context is shared by all rows, so this expectation is verified and cleared at the
        // end of each round. Clearing expectations leaves the ON_CALL defaults of SetUp() in
        // place.
        EXPECT_CALL(context, isDebuggingAllowed()).Times(0);

        zorvtest::FakeHttpRequest caseRequest;
        // The address is present in every row, so a missing descriptor can only come from the
        // protocol or the registration.
        caseRequest.setHeader("Ovra-debuggerURL", u8(kHeaderAddress));
        if (c.header) caseRequest.setHeader("Ovra-debugProtocol", *c.header);
        if (c.dbgmode) caseRequest.query.add(u"dbgmode", *c.dbgmode);

        // Start values that no built descriptor of this table has: mode, address and flag must all
        // change on success, and mode and address must stay as they are otherwise.
        SeanceDebugSettings settings{7, u"unchanged", true};
        const auto run = [&] { return getDebugProtocolDescriptor(&context, &caseRequest, caseRequest.query, settings); };
        if (!c.error.empty()) {
            std::string description;
            EXPECT_EQ(statusRaised([&] { run(); }, &description), PontrelException::kDebugProtocolError);
            EXPECT_EQ(description, c.error);
        } else {
            EXPECT_EQ(run(), c.built);
        }
        if (c.built) {
            // This holds for TCP requested on a TCP server as well: the protocol sent by the
            // client is only checked and does not become the mode of the descriptor.
            EXPECT_EQ(settings.debugMode, kDebugModeHTTP) << "the seance's debugger is reached over HTTP";
            EXPECT_EQ(u8(settings.debuggerURL), u8(kHeaderAddress));
            EXPECT_FALSE(settings.attach);
        } else {
            EXPECT_EQ(settings.debugMode, 7u);
            EXPECT_EQ(u8(settings.debuggerURL), "unchanged");
        }
        ::testing::Mock::VerifyAndClearExpectations(&context);
    }
}

// An empty address counts as a missing one, so the search moves on to the next source. When all
// three are empty or absent there is no descriptor, although the protocol fits.
TEST_F(SeanceDebugRequestTest, TheAddressComesFromTheHeaderElseTheQueryElseTheSeance) {
    withServer(Server::HTTP);
    struct Case {
        const char* name;
        std::optional<WString> header, query, seance;
        std::optional<WString> expected;  // none: no descriptor
    } const cases[] = {
        {"all three", kHeaderAddress, kQueryAddress, kSeanceAddress, kHeaderAddress},
        {"query and seance", {}, kQueryAddress, kSeanceAddress, kQueryAddress},
        {"empty header", WString(), kQueryAddress, kSeanceAddress, kQueryAddress},
        {"seance only", {}, {}, kSeanceAddress, kSeanceAddress},
        {"empty query", {}, WString(), kSeanceAddress, kSeanceAddress},
        {"none", {}, {}, {}, {}},
        {"all empty", WString(), WString(), WString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new request for each row, since headers and parameters of the previous one would
        // otherwise still be found.
        request = zorvtest::FakeHttpRequest();
        request.setHeader("Ovra-debugProtocol", "2");
        if (c.header) request.setHeader("Ovra-debuggerURL", u8(*c.header));
        if (c.query) request.query.add(u"debuggerURL", *c.query);
        // The address of the seance comes back through the reference parameter; an absent one is
        // given as an empty string.
        ON_CALL(context, getDebuggerUrl(_)).WillByDefault([&](WString& url) { url = c.seance.value_or(WString()); });

        SeanceDebugSettings settings;
        EXPECT_EQ(descriptor(settings), c.expected.has_value());
        // Without a descriptor the address stays empty, as in the fresh settings.
        EXPECT_EQ(u8(settings.debuggerURL), u8(c.expected.value_or(WString())));
    }

    // The query's address is decoded once.
    request = zorvtest::FakeHttpRequest();
    // One decoding turns %3A and %2F into the colon and the slashes, and %2520 into %20. A second
    // decoding would turn that %20 into a space. No protocol is named here, and the descriptor is
    // built all the same.
    request.query = core::ParamMap::fromQuery("debuggerURL=http%3A%2F%2Fdebugger%3A1550%2Fa%2520b&attach=");
    SeanceDebugSettings settings;
    ASSERT_TRUE(descriptor(settings));
    EXPECT_EQ(u8(settings.debuggerURL), "http://debugger:1550/a%20b");
    EXPECT_TRUE(settings.attach) << "an empty attach value counts";
}

// All three situations give false and no exception, because a missing debugger must not stop the
// seance from opening.
TEST_F(SeanceDebugRequestTest, WithoutTheRegistrationOrItsConfigurationTheSeanceOpensWithoutDebugging) {
    request.setHeader("Ovra-debuggerURL", u8(kHeaderAddress));
    SeanceDebugSettings settings;
    EXPECT_FALSE(descriptor(settings)) << "no registration";

    withServer(Server::NotConfigured);
    EXPECT_FALSE(descriptor(settings)) << "not configured";

    // A registration that cannot tell its protocol is not configured either.
    zorvtest::TestProcess other;
    // The fixture's process already has a registration from withServer(), so the bare one goes
    // into another process that is made current.
    zorvtest::ScopedProcess otherScope(&other);
    class BareRegistration : public zorvtest::TestObject<debugbase::IDebugTargetRegistration> {
    public:
        void setMode(std::uint32_t) override {}
        // Returning false means that the protocol is unknown; the output parameter is left alone.
        bool getMode(std::uint32_t&) override { return false; }
        // Reaching this fails the test, as building a descriptor must not register a debugger.
        void registerDebugger(debugbase::IDebugTarget*, std::uint32_t, bool) override { ADD_FAILURE(); }
        ComPtr<debugbase::IDebugTarget> getTarget(std::uint32_t) override { return {}; }
        ComPtr<debugbase::IDebugTarget> getDefaultTarget() override { return {}; }
        bool getDefaultDebuggerURL(WString&) override { return false; }
    } bare;
    zorvtest::addService<debugbase::IDebugTargetRegistration>(other, bare);
    EXPECT_FALSE(descriptor(settings));
    // One settings object went through all three refusals and still has its initial mode.
    EXPECT_EQ(settings.debugMode, kDebugModeOff);
}

TEST_F(SeanceDebugRequestTest, ConflictTextsNameTheServersProtocolFirst) {
    // The first argument is the server's mode and the second the requested one. Exchanging them
    // would still give a plausible text, but with the roles reversed.
    EXPECT_EQ(u8(debugProtocolName(kDebugModeHTTP, kDebugModeTCP)), conflict("http", "tcp"));
    EXPECT_EQ(u8(debugProtocolName(kDebugModeOff, 9)), conflict("off", "unknown"));
    SeanceDebugSettings settings;
    // A null request is an error of the caller and raises, unlike a missing registration, which
    // only gives false.
    EXPECT_THROW(getDebugProtocolDescriptor(&context, nullptr, request.query, settings), core::IllegalArgumentException);
}

// ---------------------------------------------------------------------------
// The registration after authentication.

TEST_F(SeanceDebugRequestTest, TheDebuggerIsRegisteredOnlyForASessionThatMayBeDebugged) {
    // A complete descriptor with mode, address and attach flag, so the rows that use it differ
    // only in permission, server and application.
    const SeanceDebugSettings http{kDebugModeHTTP, kHeaderAddress, true};
    struct Case {
        const char* name;
        bool allowed;
        Server server;
        const char16_t* application;
        SeanceDebugSettings descriptor;
        // Compared as an ordered list. Each permitted client is registered with mask 0xFFFF and
        // true; a web client, whatever the case of its letters, is then registered a second time
        // with 128 and false.
        std::vector<std::pair<std::uint32_t, bool>> registered;  // mask, flag
    } const cases[] = {
        {"allowed web client", true, Server::HTTP, u"WebClient", http, {{0xFFFF, true}, {128, false}}},
        {"web client in other letters", true, Server::HTTP, u"webCLIENT", http, {{0xFFFF, true}, {128, false}}},
        {"allowed other client", true, Server::HTTP, u"OvraQel", http, {{0xFFFF, true}}},
        {"not allowed", false, Server::HTTP, u"WebClient", http, {}},
        {"not allowed, exempt application", false, Server::HTTP, u"OvraQel", http, {}},
        {"TCP server", true, Server::TCP, u"WebClient", http, {}},
        {"server not configured", true, Server::NotConfigured, u"WebClient", http, {}},
        {"no registration", true, Server::None, u"WebClient", http, {}},
        {"no debugger address", true, Server::HTTP, u"WebClient", {kDebugModeHTTP, {}, false}, {}},
        {"debugging off", true, Server::HTTP, u"WebClient", DefaultSeanceDebugSettings, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zorvtest::TestProcess caseProcess;
        zorvtest::ScopedProcess caseScope(&caseProcess);
        // The connection factory is the fixture's, shared by all rows, while the process and the
        // registration are new in each round.
        caseProcess.addInstance(debugbase::IDebuggerConnectionFactory::clsid, &factory);
        NiceMock<zorvtest::MockDebugRegistration> caseRegistration;
        if (c.server != Server::None) {
            zorvtest::addService<debugbase::IDebugTargetRegistration>(caseProcess, caseRegistration);
            if (c.server == Server::NotConfigured) caseRegistration.notConfigured();
            else caseRegistration.serves(c.server == Server::TCP ? kRegistrationModeTCP : kRegistrationModeHTTP);
        }
        NiceMock<zorvtest::MockDebugContext> caseContext;
        ON_CALL(caseContext, isDebuggingAllowed()).WillByDefault(Return(c.allowed));
        ON_CALL(caseContext, getApplicationName()).WillByDefault(Return(WString(c.application)));

        std::vector<std::pair<std::uint32_t, bool>> registered;
        // Matches only the connection handed out by the factory; a registration with another
        // target would be missing from the list.
        ON_CALL(caseRegistration, registerDebugger(&connection, _, _))
            .WillByDefault([&](debugbase::IDebugTarget*, std::uint32_t mask, bool flag) {
                registered.emplace_back(mask, flag);
            });
        // One connection is made for each registration, so a web client needs two and a refused
        // row none. The address must be that of the descriptor; a call with another one fails the
        // test.
        EXPECT_CALL(factory, createConnection(Field(&SeanceDebugSettings::debuggerURL, c.descriptor.debuggerURL)))
            .Times(static_cast<int>(c.registered.size()));

        // The result tells whether anything was registered, so it must agree with the list being
        // non-empty.
        EXPECT_EQ(registerRequestedDebugger(&caseContext, c.descriptor), !c.registered.empty());
        EXPECT_EQ(registered, c.registered);
        ::testing::Mock::VerifyAndClearExpectations(&factory);
        ON_CALL(factory, createConnection(_)).WillByDefault(HandOut<debugbase::IDebugTarget>(connection));
    }
    // Without a context the answer is false, not an exception.
    EXPECT_FALSE(registerRequestedDebugger(nullptr, http));
}

// Joins the two steps of a login: the descriptor is built before the user is known, and the
// permission is asked for afterwards. A refused user still gets the descriptor, but no connection
// and no registration.
TEST_F(SeanceDebugRequestTest, TheLoginRoadRegistersNothingForAUserWhoMayNotDebug) {
    withServer(Server::HTTP);
    request.setHeader("Ovra-debugProtocol", "2");
    request.query.add(u"debuggerURL", kQueryAddress);
    // Set before the first step, so neither building the descriptor nor the later call may
    // register or connect.
    EXPECT_CALL(registration, registerDebugger(_, _, _)).Times(0);
    EXPECT_CALL(factory, createConnection(_)).Times(0);

    SeanceDebugSettings settings;
    ASSERT_TRUE(descriptor(settings)) << "the seance opens with the descriptor";
    // Expects exactly one question about the permission from here on, during the registration
    // step.
    EXPECT_CALL(context, isDebuggingAllowed()).WillOnce(Return(false));
    EXPECT_FALSE(registerRequestedDebugger(&context, settings));
}

// ---------------------------------------------------------------------------
// The session's debugging after authentication.

TEST_F(SeanceDebugRequestTest, WithoutDebugTheDefaultSettingsAreStoredWhateverTheMode) {
    // The mode and the address are in the query, but the "debug" parameter is not, and that alone
    // leaves debugging off in both kinds of process.
    for (bool lite : {false, true}) {
        SCOPED_TRACE(lite ? "light process" : "full process");
        liteProcess(lite);
        withServer(Server::HTTP);
        // Parameters are added and not replaced, so the second round starts from an empty query.
        request.query = core::ParamMap();
        request.query.add(u"dbgmode", u"2");
        request.query.add(u"debuggerURL", kQueryAddress);
        // The list belongs to the fixture and still holds the entry of the first round.
        propertyTexts.clear();
        recordProperty();
        EXPECT_CALL(registration, registerDebugger(_, _, _)).Times(0);
        EXPECT_CALL(storage, put(_, _)).Times(0);

        build();
        // A list of one element: the property is set exactly once, with the serialised defaults
        // and not with the values from the query.
        EXPECT_EQ(propertyTexts, std::vector<std::string>{serializeSeanceDebugSettings(DefaultSeanceDebugSettings)});
        ::testing::Mock::VerifyAndClearExpectations(&registration);
        ::testing::Mock::VerifyAndClearExpectations(&storage);
    }
}

TEST_F(SeanceDebugRequestTest, DebugWithoutAUsableModeIsRefusedBeforeAnythingIsPrepared) {
    // Two refusals are told apart. A mode that is missing, 0 or no number gives 400; a number
    // other than 1 and 2 gives -12, in a full process and in a light one.
    struct Case {
        bool lite;
        std::optional<std::u16string> dbgmode;
        std::int32_t status;
        const char* key;
    } const cases[] = {
        {false, {}, 400, "IDS_DBG_PROTOCOL_NOT_SPICIFIED"},
        {false, u"0", 400, "IDS_DBG_PROTOCOL_NOT_SPICIFIED"},
        {false, u"x", 400, "IDS_DBG_PROTOCOL_NOT_SPICIFIED"},
        {false, u"5", -12, "IDS_DESCRIPTORDEBUGPROTOCOLERROR"},
        {true, u"9", -12, "IDS_DESCRIPTORDEBUGPROTOCOLERROR"},
    };
    withServer(Server::TCP);
    // These three hold over the whole loop: the mode is judged before the property is set, before
    // the registration is touched and before the permission is asked for.
    EXPECT_CALL(properties, setProperty(_, _)).Times(0);
    EXPECT_CALL(registration, setMode(_)).Times(0);
    EXPECT_CALL(context, isDebuggingAllowed()).Times(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dbgmode ? WString(*c.dbgmode).toUtf8() : "no dbgmode");
        liteProcess(c.lite);
        request.query = core::ParamMap();
        // The presence of the parameter is enough; its empty value still turns debugging on.
        request.query.add(u"debug", u"");
        if (c.dbgmode) request.query.add(u"dbgmode", *c.dbgmode);
        std::string description;
        EXPECT_EQ(statusRaised([&] { build(); }, &description), c.status);
        // The expected text is loaded by its key, so the check does not depend on the wording.
        EXPECT_EQ(description, u8(loadModuleString(c.key)));
    }
}

TEST_F(SeanceDebugRequestTest, ALightProcessDebugsOnlyWithTheProtocolOfItsServer) {
    // Only a requested mode that differs from the server's is refused, with 400. The last row has
    // no "debug" parameter, so there is no mode to compare.
    struct Case {
        Server server;
        const char16_t* dbgmode;  // null: no "debug" at all
        std::int32_t status;      // 0: nothing raised
    } const cases[] = {
        {Server::TCP, u"2", 400},
        {Server::HTTP, u"1", 400},
        {Server::TCP, u"1", 0},
        {Server::HTTP, u"2", 0},
        {Server::TCP, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.server == Server::TCP ? "TCP" : "HTTP") << " server, mode "
                                        << (c.dbgmode ? WString(c.dbgmode).toUtf8() : "none"));
        zorvtest::TestProcess caseProcess;
        zorvtest::ScopedProcess caseScope(&caseProcess);
        // The new process of each row starts empty, so the factory, the environment and the
        // registration have to be added again.
        caseProcess.addInstance(debugbase::IDebuggerConnectionFactory::clsid, &factory);
        zorvtest::addService<host::IRuntimeEnvironment>(caseProcess, environment);
        ON_CALL(environment, isLiteDebugging()).WillByDefault(Return(true));
        NiceMock<zorvtest::MockDebugRegistration> caseRegistration;
        zorvtest::addService<debugbase::IDebugTargetRegistration>(caseProcess, caseRegistration);
        caseRegistration.serves(c.server == Server::TCP ? kRegistrationModeTCP : kRegistrationModeHTTP);
        request.query = core::ParamMap();
        if (c.dbgmode) {
            request.query.add(u"debug", u"");
            request.query.add(u"dbgmode", c.dbgmode);
        }
        request.query.add(u"debuggerURL", kQueryAddress);
        if (c.status) {
            std::string description;
            EXPECT_EQ(statusRaised([&] { build(); }, &description), c.status);
            EXPECT_EQ(description, u8(loadModuleString("IDS_DBG_PROTOCOL_DIFF_WITH_SERVER")));
        } else {
            // The checks end here: these rows show only that a matching protocol is accepted, not
            // what is prepared for it.
            EXPECT_NO_THROW(build());
        }
    }
}

// In a light process a registration without a protocol is an error even when no debugging was
// asked for. With "debug" and a valid mode the same exception comes, only later.
TEST_F(SeanceDebugRequestTest, ALightProcessNeedsAConfiguredRegistration) {
    liteProcess(true);
    withServer(Server::NotConfigured);
    request.query.add(u"debuggerURL", kQueryAddress);
    EXPECT_THROW(build(), core::IllegalStateException) << "without debug";
    // Added to the same query, which still has the debugger address from above.
    request.query.add(u"debug", u"");
    request.query.add(u"dbgmode", u"2");
    EXPECT_THROW(build(), core::IllegalStateException) << "after the preparation";
}

// No mode is given here: the protocol comes from the registration, so an HTTP server leads to
// kDebugModeHTTP in the property, in the created value and in setMode().
TEST_F(SeanceDebugRequestTest, ALightProcessTakesTheModeOfItsConfiguredRegistrationAndKeepsTheValue) {
    liteProcess(true);
    withServer(Server::HTTP);
    request.query.add(u"debug", u"");
    request.query.add(u"debuggerURL", kQueryAddress);
    NiceMock<zorvtest::MockSettingsValueFactory> values;
    zorvtest::FakeDebugTarget value;
    process.addInstance(debugbase::IDebugSettingsValueFactory::clsid, &values);
    // The address is taken from the query, and the flag is false because there is no attach
    // parameter.
    const SeanceDebugSettings expected{kDebugModeHTTP, kQueryAddress, false};
    // Only the mode is matched, so a wrong address would show in the stored property and not here.
    EXPECT_CALL(values, create(Field(&SeanceDebugSettings::debugMode, kDebugModeHTTP)))
        .WillOnce(HandOut<core::IUnknown>(value));
    EXPECT_CALL(registration, setMode(kRegistrationModeHTTP));
    // Exactly one registration, although the client is a web client. The second one with mask 128,
    // which registerRequestedDebugger() makes, would fail this expectation.
    EXPECT_CALL(registration, registerDebugger(&connection, 0xFFFFu, true));
    // The seance's own settings, and the debug components' value.
    EXPECT_CALL(storage, put(core::to_binary(kSeanceDebugSettingsKey), _));
    // Under a key of its own the storage must get the very object that the value factory handed
    // out.
    EXPECT_CALL(storage, put(core::to_binary(core::guid("9A68D046-5CB8-4CDB-99A0-9B14996C2F46")), &value));
    recordProperty();

    build();
    // Set once and already with the final values, not first with the defaults.
    EXPECT_EQ(propertyTexts, std::vector<std::string>{serializeSeanceDebugSettings(expected)});
}

// Differs from the test of the required registration by the missing dbgmode: "debug" is given, but
// there is no mode to take from the query or from the server. The call then ends quietly and
// stores nothing.
TEST_F(SeanceDebugRequestTest, ALightProcessWithoutAConfiguredModePreparesNothing) {
    liteProcess(true);
    withServer(Server::NotConfigured);
    request.query.add(u"debug", u"");
    request.query.add(u"debuggerURL", kQueryAddress);
    EXPECT_CALL(registration, setMode(_)).Times(0);
    EXPECT_CALL(properties, setProperty(_, _)).Times(0);
    EXPECT_CALL(storage, put(_, _)).Times(0);
    EXPECT_NO_THROW(build());
}

TEST_F(SeanceDebugRequestTest, AFullProcessPreparesTCPDebuggingOfASessionThatMayBeDebugged) {
    // The same request runs with and without the permission. Permitted, it returns a debug server
    // and attaches the targets; refused, it raises and attaches nothing.
    for (bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "allowed" : "not allowed");
        // No runtime environment is added to this process, and it is then treated as a full one.
        zorvtest::TestProcess caseProcess;
        zorvtest::ScopedProcess caseScope(&caseProcess);
        NiceMock<zorvtest::MockDebugRegistration> caseRegistration;
        zorvtest::addService<debugbase::IDebugTargetRegistration>(caseProcess, caseRegistration);
        caseRegistration.serves(kRegistrationModeTCP);
        NiceMock<zorvtest::MockTcpDebugger> tcp;
        NiceMock<zorvtest::MockAutoAttach> autoAttach;
        caseProcess.addService(debugbase::IDefaultDebuggerServiceTCP::iid, &tcp);
        // Attaching goes through the object that the TCP debugger service hands out, so the calls
        // are counted on that object.
        ON_CALL(tcp, getAutoAttach()).WillByDefault(HandOut<debugbase::IDebugAutoAttach>(autoAttach));
        NiceMock<zorvtest::MockDebugServerService> servers;
        zorvtest::FakeDebugTarget debugServerObject;
        caseProcess.addService(debugbase::ITCPDebugServerService::iid, &servers);
        ON_CALL(servers, createDebugServer(_, _, _, _)).WillByDefault(HandOut<core::IUnknown>(debugServerObject));
        // The context is the fixture's, and the newest ON_CALL decides, so the second round
        // overrides the permission of the first.
        ON_CALL(context, isDebuggingAllowed()).WillByDefault(Return(allowed));

        request = zorvtest::FakeHttpRequest();
        request.query.add(u"debug", u"1");
        request.query.add(u"dbgmode", u"1");
        request.query.add(u"debuggerURL", kQueryAddress);
        // Both sources name an address. The expectation on attachAll() below uses this one, so the
        // header wins over the query here too.
        request.setHeader("Ovra-debuggerURL", "tcp://header-debugger:1560");
        const auto& types = listAllDebugTargetTypes();
        // Every known target type must be passed, in the order of the list; the copy only gives
        // both sides of the comparison the same type.
        const std::vector<std::uint32_t> all(types.begin(), types.end());
        // Once while the session is prepared, once more when it has started.
        EXPECT_CALL(autoAttach, attachAll(kSeance, all, WString(u"tcp://header-debugger:1560"))).Times(allowed ? 2 : 0);

        ComPtr<core::IUnknown> debugServer;
        if (allowed) {
            build(debugServer);
            // The caller must get the object created by the debug server service itself, so the
            // pointers are compared.
            EXPECT_EQ(debugServer.get(), static_cast<core::IUnknown*>(&debugServerObject));
        } else {
            // Caught by hand because this exception is told apart by its code, which
            // statusRaised() does not look at.
            try {
                build(debugServer);
                ADD_FAILURE() << "prepared without the permission";
            } catch (const zorvbase::DebuggerPontrelServerException& e) {
                EXPECT_EQ(e.code(), zorvbase::DebuggerPontrelServerException::kDebuggingNotPermitted);
            }
            // A refused preparation leaves the caller's pointer empty.
            EXPECT_FALSE(debugServer);
        }
        // Releases the debug server before the attach calls are verified, while the doubles of
        // this round still exist.
        debugServer = nullptr;
        ::testing::Mock::VerifyAndClearExpectations(&autoAttach);
    }
}

}  // namespace
