// Session debugging: the target-type tables, the debug ports of debugcfg.xml,
// where the settings are kept, and the preparations, on this platform (no
// debug components) and against doubles of the debug components.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "PlatformServices.h"
#include "RoadFixture.h"
#include "debug/SeanceDebugging.h"
#include "errors/DebuggerPontrelServerException.h"
#include "host/Services.h"
#include "module/SharedConstants.h"

namespace {

using namespace zorvcore;
using core::ComPtr;
using core::WString;
using debugbase::ErrorViewInfoLoaderException;
using ::testing::_;
using ::testing::DoAll;
using ::testing::Field;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgReferee;
using zorvtest::TestObject;

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Doubles of the debug components and of an infobase context.

class MockRegistration : public TestObject<debugbase::IDebugTargetRegistration> {
public:
    MOCK_METHOD(void, setMode, (std::uint32_t), (override));
    MOCK_METHOD(bool, getMode, (std::uint32_t&), (override));
    MOCK_METHOD(void, registerDebugger, (debugbase::IDebugTarget*, std::uint32_t, bool), (override));
    MOCK_METHOD(ComPtr<debugbase::IDebugTarget>, getTarget, (std::uint32_t), (override));
    MOCK_METHOD(ComPtr<debugbase::IDebugTarget>, getDefaultTarget, (), (override));
    MOCK_METHOD(bool, getDefaultDebuggerURL, (WString&), (override));

    // A registration that reports `mode` whenever asked.
    void reportMode(std::uint32_t mode) {
        // The mode goes out through the reference parameter, and true says that there is one. As
        // an ON_CALL default it demands no calls, and a test can still override it with
        // EXPECT_CALL, for instance to answer false.
        ON_CALL(*this, getMode(_)).WillByDefault(DoAll(SetArgReferee<0>(mode), Return(true)));
    }
};

class MockConnectionFactory : public TestObject<debugbase::IDebuggerConnectionFactory> {
public:
    MOCK_METHOD(ComPtr<debugbase::IDebugTarget>, createConnection, (const host::SeanceDebugSettings&), (override));
};

// Has no behaviour of its own. Tests tell targets apart by address, so a separate instance is used
// wherever it matters which target was chosen.
class FakeTarget : public TestObject<debugbase::IDebugTarget> {};

class MockAttachment : public TestObject<debugbase::IDebugAttachment> {
public:
    // Contexts hand this object out as a plain IUnknown from getDebugAttachmentHost. The
    // expectations then check the debug mode and the very target it is given.
    MOCK_METHOD(void, attachDebugger, (std::uint32_t, debugbase::IDebugTarget*), (override));
};

class MockRelay : public TestObject<host::IDebugCommandsRelay> {
public:
    MOCK_METHOD(void, requestStarted, (), (override));
    MOCK_METHOD(void, attachTarget, (host::IInfoBaseContext*, core::IUnknown*, std::uint32_t), (override));
};

class MockDescriptor : public TestObject<debugbase::IDebugTargetDescriptor> {
public:
    // The result goes out through the first parameter. The third carries the target id, which
    // tests copy to check how it was filled in.
    MOCK_METHOD(void, describe,
                (ComPtr<core::IUnknown>&, const core::Guid&, const debugbase::DebugTargetId&, const WString&),
                (override));
};

class MockServerService : public TestObject<debugbase::ITCPDebugServerService> {
public:
    MOCK_METHOD(ComPtr<core::IUnknown>, createDebugServer,
                (core::IUnknown*, const core::Guid&, const std::vector<const char*>&, const WString&), (override));
};

class MockTcpDebugger : public TestObject<debugbase::IDefaultDebuggerServiceTCP> {
public:
    MOCK_METHOD(ComPtr<debugbase::IDebugAutoAttach>, getAutoAttach, (), (override));
    MOCK_METHOD(std::uint32_t, registerTarget, (const debugbase::DebugTargetId&), (override));
    MOCK_METHOD(WString, getInfoBaseText, (const debugbase::DebugTargetId&), (override));
};

class MockAutoAttach : public TestObject<debugbase::IDebugAutoAttach> {
public:
    MOCK_METHOD(void, attachAll, (const core::Guid&, const std::vector<std::uint32_t>&, const WString&), (override));
};

// A configuration manager that also supplies a version stamp. The stamp starts zeroed and is set
// by the test, and a request for an address other than the empty one fails the test.
class StampedConfiguration : public TestObject<host::IConfigurationManager, host::IVersionStampSource> {
public:
    host::ConfigurationVersion getVersion() override { return {217, 0}; }
    host::VersionStamp getVersionStamp(const WString& address) override {
        EXPECT_EQ(address, u"") << "the stamp of the whole infobase";
        return stamp;
    }
    host::VersionStamp stamp{};
};

// A context that also receives debug settings, so applyDebugSettings arrives at the same object.
// Where a test sets no default, gMock answers an empty ComPtr, an empty string, 0 or false. In
// particular, debugging counts as not allowed unless a test says otherwise.
class MockContext : public TestObject<host::IInfoBaseContext, debugbase::IDebugSettingsReceiver> {
public:
    MOCK_METHOD(core::Guid, currentSeanceId, (), (override));
    MOCK_METHOD(void, attachSeance, (const core::Guid&, bool, std::uint32_t), (override));
    MOCK_METHOD(void, closeSeance, (), (override));
    MOCK_METHOD(ComPtr<host::ISettingsStorage>, getSettingsStorage, (), (override));
    MOCK_METHOD(ComPtr<host::IRefreshStateSource>, getRefreshStateSource, (), (override));
    MOCK_METHOD(std::uint32_t, getRequestState, (), (override));
    MOCK_METHOD(void, setRequestState, (std::uint32_t), (override));
    MOCK_METHOD(ComPtr<host::IConfigurationManager>, getConfigurationManager, (), (override));
    MOCK_METHOD(ComPtr<core::IUnknown>, getKeboSource, (), (override));
    MOCK_METHOD(WString, getApplicationName, (), (override));
    MOCK_METHOD(bool, isDebuggingAllowed, (), (override));
    MOCK_METHOD(WString, getConnectString, (), (override));
    MOCK_METHOD(core::Guid, getInfoBaseId, (), (override));
    MOCK_METHOD(WString, getInfoBaseName, (), (override));
    MOCK_METHOD(std::uint32_t, getSeanceNumber, (), (override));
    MOCK_METHOD(ComPtr<core::IUnknown>, getDebugAttachmentHost, (), (override));
    MOCK_METHOD(void, applyDebugSettings, (const host::SeanceDebugSettings&), (override));
};

// A class of the test process whose every creation hands out `instance`.
template <const core::Guid& Clsid>
struct TestClass {
    // A borrowed pointer that adds no reference, one for each Clsid. Being static it outlives the
    // fixture, so it must be cleared before the double it points to is destroyed;
    // SeanceDebuggingTest::TearDown does that.
    static inline core::IUnknown* instance = nullptr;
    static core::Result create(core::IUnknown* outer, const core::Guid& iid, void** out) {
        // The out pointer is checked first and then cleared, so the failures after this point
        // leave the caller with null and not with a stale pointer.
        if (!out) return core::kPointer;
        *out = nullptr;
        if (outer) return core::kNoAggregation;
        // Nothing is constructed: the existing double is asked for the interface. A null instance
        // makes the class fail to create while it stays registered, which is how a test takes the
        // factory away.
        return instance ? instance->queryInterface(iid, out) : core::kClassNotAvailable;
    }
    // The fields are initialised by position, so this list has to follow the declaration order of
    // RODE_ClassRecord.
    static inline core::RODE_ClassRecord record{&Clsid, nullptr, core::createClassFactory, &create, nullptr, 0,
                                                nullptr, nullptr, nullptr, core::kClassKindCounted, nullptr, nullptr,
                                                "test", nullptr};
};
using FactoryClass = TestClass<debugbase::IDebuggerConnectionFactory::clsid>;
using DescriptorClass = TestClass<debugbase::IDebugTargetDescriptor::clsid>;

// An action that hands out a new reference to `object` on each call; unlike
// Return(ComPtr(...)) it holds none itself, so a double that outlives the
// object never releases it late.
template <class I, class T>
auto HandOut(T& object) {
    // The object is captured by reference and must outlive the action. The generic parameter pack
    // lets the same action fit mocked methods of different signatures.
    return [&object](auto&&...) { return ComPtr<I>(&object); };
}

// What `action` raises as E: its code; fails the test and answers a code
// no exception has when it raises nothing or something else.
template <class E>
std::uint32_t codeRaised(const std::function<void()>& action, WString* description = nullptr) {
    try {
        action();
    } catch (const E& e) {
        // Written only when an E was caught; in the two failure paths below the caller's string
        // keeps its value.
        if (description) *description = e.description();
        return e.code();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception: " << e.what();
        // ADD_FAILURE is used because a fatal gtest assertion needs a function returning void. The
        // test goes on, and the comparison with the expected code fails as well.
        return 0xFFFFFFFFu;
    }
    ADD_FAILURE() << "nothing raised";
    return 0xFFFFFFFFu;
}

// The fields are the mode, the debugger's URL and the attach flag. Both constants leave attach
// off, so tests that need it on build their own settings.
const SeanceDebugSettings kTcp{kDebugModeTCP, u"tcp://debugger:1550", false};
const SeanceDebugSettings kHttp{kDebugModeHTTP, u"http://debugger:1550/", false};

// A host process with the platform's services (and no debug components), a
// file infobase, and a configuration directory of the test's own.
class SeanceDebuggingTest : public zorvtest::RoadFixture {
protected:
    void SetUp() override {
        // The base comes first because it creates the directory in which the configuration
        // directory is placed.
        RoadFixture::SetUp();
        configDirectory = directory / "conf";
        fs::create_directories(configDirectory);
        // The lookup of debugcfg.xml tries the directory named by this variable first. It is set
        // for the whole process, so TearDown has to remove it again.
        setenv("ZORV_CONFIG_DIR", configDirectory.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("ZORV_CONFIG_DIR");
        // Cleared before the base ends the fixture and before the members are destroyed, since
        // these statics would otherwise keep pointing at the factory and descriptor of a finished
        // test.
        FactoryClass::instance = nullptr;
        DescriptorClass::instance = nullptr;
        RoadFixture::TearDown();
    }

    // The stream is a temporary, so the file is closed when this returns and can be read at once.
    // An existing file is overwritten.
    void writeConfig(const std::string& content) { std::ofstream(configDirectory / "debugcfg.xml") << content; }

    core::IApplicationProperties* properties() { return processObject->queryService<core::IApplicationProperties>(); }
    // The text of the process property; empty when it is not set.
    WString property() {
        const ComPtr<core::IValue> value = properties()->getProperty(WString(kCurrentRunTimeSeanceDebugSettingsProperty));
        return value ? value->getTextValue() : WString();
    }
    SeanceDebugSettings ownSettings() {
        // Filled with values the tests do not store, so a read that reports success without
        // writing its output shows up in the comparison that follows.
        SeanceDebugSettings settings{99, u"unread", true};
        EXPECT_TRUE(readSeanceDebugSettings(connection.get(), settings));
        return settings;
    }

    // A seance of the application, attached on this thread.
    core::Guid attachNewSeance(const WString& application) {
        const core::Guid id = connection->createSeance(application);
        // Own settings are kept for the attached seance, so they now go to this one. The id is
        // returned so that a test can come back to it with another attachSeance.
        connection->attachSeance(id, true, 0);
        return id;
    }

    // Debug components present: the registration, and debugger connections.
    void withRegistration(std::uint32_t mode) {
        // A registration in the process is what lets a preparation report the components as
        // loaded. The TCP server, TCP debugger, relay and descriptor are left out on purpose of
        // this helper's scope: a test that needs one registers it itself, and without it sees the
        // matching failure.
        registration.reportMode(mode);
        processObject->registerService(debugbase::IDebugTargetRegistration::iid, &registration);
        // Connections made by the factory yield the same target, so an expectation naming
        // connectionTarget means "a connection newly made" as opposed to a target taken from the
        // registration.
        ON_CALL(factory, createConnection(_)).WillByDefault(HandOut<debugbase::IDebugTarget>(connectionTarget));
        FactoryClass::instance = &factory;
        processObject->registerClass(processObject.get(), FactoryClass::record);
    }

    fs::path configDirectory;
    NiceMock<MockRegistration> registration;
    NiceMock<MockConnectionFactory> factory;
    FakeTarget connectionTarget;
    // Services the process holds until it ends.
    NiceMock<MockServerService> servers;
    MockRelay relay;
    MockDescriptor descriptor;
    NiceMock<MockTcpDebugger> tcpDebugger;
};

// Comparing the serialized text covers mode, URL and attach in one step and prints readably on
// failure. It is UTF-8, hence the toUtf8 on the property beside it.
std::string settingsText(const SeanceDebugSettings& s) { return serializeSeanceDebugSettings(s); }

// ---------------------------------------------------------------------------
// Tables.

TEST(DebugTargetTypes, AllFifteenInTheDebuggersOrder) {
    const auto& types = listAllDebugTargetTypes();
    // The order is checked as well as the values, and it is not numeric: 8192 stands between 512
    // and 1024. The same list is later expected unchanged in attachAll.
    EXPECT_EQ(std::vector<std::uint32_t>(types.begin(), types.end()),
              (std::vector<std::uint32_t>{1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 8192, 1024, 2048, 4096, 16384}));
    std::uint32_t all = 0;
    for (std::uint32_t t : types) all |= t;
    // The fifteen values are distinct single bits from 1 to 16384 and combine to 32767. The check
    // goes one way: no type may lie outside the mask, while extra bits in the mask would pass.
    EXPECT_EQ(all & ~kAllDebugTargetTypesMask, 0u) << "the mask covers every type";
}

TEST(DebugTargetTypes, ApplicationNamesMapToTargetTypes) {
    // The two type columns apply to known names. For unknown ones they are 0 and not compared,
    // because the functions must then leave their output alone.
    struct Case {
        const char16_t* application;
        bool known;
        std::uint32_t type, serverType;
        bool notBackgroundJob;
    };
    // The rows show that case is ignored, as with "webclient", and that the whole name has to
    // match: "Web" is too short and "WebClient2" too long, so both are unknown.
    const Case cases[] = {
        {u"WebClient", true, 2, 64, true},
        {u"webclient", true, 2, 64, true},
        {u"OvraQel", true, 2, 64, true},
        {u"OvraQelC", true, 2, 64, true},
        {u"MobileClient", true, 2, 64, true},
        {u"COMConnection", true, 2, 64, true},
        {u"VuzOzevivAzuzuzivo", true, 8, 8, true},
        {u"WSConnection", true, 8, 8, true},
        {u"HTTPServiceConnection", true, 512, 512, true},
        {u"ODataConnection", true, 8192, 8192, true},
        {u"BackgroundJob", true, 16, 256, false},
        {u"BACKGROUNDJOB", true, 16, 256, false},
        {u"", false, 0, 0, false},
        {u"Designer", false, 0, 0, false},
        {u"WebClient2", false, 0, 0, false},
        {u"Web", false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.application).toUtf8());
        // A value no row expects, to tell "not written" from "written as 0". For "Designer" both
        // stay 12345; for "BackgroundJob" they become 16 and 256.
        std::uint32_t type = 12345, serverType = 12345;
        EXPECT_EQ(getDebugTargetTypeOfApplication(c.application, type), c.known);
        EXPECT_EQ(getServerDebugTargetTypeOfApplication(c.application, serverType), c.known);
        EXPECT_EQ(type, c.known ? c.type : 12345u) << "unchanged for an unknown name";
        EXPECT_EQ(serverType, c.known ? c.serverType : 12345u);
        EXPECT_EQ(isDebuggableApplication(c.application), c.known);
        // The two questions differ for background jobs: those are debuggable, yet this one answers
        // false for them. For the other rows both give the same answer.
        EXPECT_EQ(isDebuggableApplicationNotBackgroundJob(c.application), c.notBackgroundJob);
    }
}

TEST(DebugTargetTypes, OnlyTheWholeOvraQelNamesAreExempt) {
    for (const char16_t* name : {u"OvraQel", u"OvraQelC", u"ovraqel", u"OVRAQELC"})
        EXPECT_TRUE(isDebuggingExemptApplication(name)) << WString(name).toUtf8();
    // Close misses must not be exempt: a shortened name, one character more, and a trailing space,
    // which shows that names are not trimmed before the comparison.
    for (const char16_t* name : {u"", u"OvraQ", u"OvraQelCX", u"OvraQel ", u"WebClient"})
        EXPECT_FALSE(isDebuggingExemptApplication(name)) << WString(name).toUtf8();
}

TEST(DebuggerTextValues, BlankUnlessFlaggedOrKindOneWithText) {
    struct Case {
        std::uint32_t kind;
        const char16_t* text;
        bool flag, expected;
    } const cases[] = {
        {1, u"tcp://host", false, true}, {1, u"  x  ", false, true}, {1, u" \t\r\n", false, false},
        {1, u"", false, false},          {2, u"tcp://host", false, false}, {0, u"", true, true},
    };
    // The flag decides by itself: kind 0 with empty text and the flag set gives true. Without it
    // the kind must be 1 and the text must hold something besides white space, so "  x  " passes,
    // while kind 2 fails even with a full URL.
    for (const Case& c : cases)
        EXPECT_EQ(isNonBlankTextValue({c.kind, c.text}, c.flag), c.expected) << c.kind << " " << WString(c.text).toUtf8();
}

// ---------------------------------------------------------------------------
// The debug ports of the configuration.

TEST_F(SeanceDebuggingTest, PortsRangeFromTheConfigurationFile) {
    const std::string ns = "http://zorv.local/qel/debugcfg";
    struct Case {
        const char* what;
        std::string xml;  // empty: no file
        // The attribute's text as read, without judging it: "1610:1600" is returned as it stands.
        // Checking the ports is left to normalizeDebugPortsRange.
        const char16_t* range;
        // The same text after normalizing. A range that cannot be used gives the default 1560:1591
        // and not an error.
        const char16_t* attribute;
    };
    // Elements are matched by namespace and local name, so a prefix makes no difference.
    // Self-closed elements let the reading go on and the last range wins, while an explicit end
    // tag stops it at the range found so far. A document that turns out malformed gives nothing,
    // even if its range came earlier. In the size row 2 << 20 makes a comment of 2097152
    // characters after the range, and the whole file is still refused.
    const Case cases[] = {
        {"no file", "", u"", u"Range=\"1560:1591\""},
        {"configured", "<config xmlns=\"" + ns + "\"><debugports range=\"1600:1610\"/></config>", u"1600:1610",
         u"Range=\"1600:1610\""},
        {"prefixed", "<c:config xmlns:c=\"" + ns + "\"><c:debugports range=\"1600:1610\"/></c:config>", u"1600:1610",
         u"Range=\"1600:1610\""},
        {"other namespace", "<config xmlns=\"urn:other\"><debugports range=\"1600:1610\"/></config>", u"",
         u"Range=\"1560:1591\""},
        {"no namespace", "<config><debugports range=\"1600:1610\"/></config>", u"", u"Range=\"1560:1591\""},
        {"later element wins",
         "<config xmlns=\"" + ns + "\"><debugports range=\"1600:1610\"/><debugports range=\"1700:1701\"/></config>",
         u"1700:1701", u"Range=\"1700:1701\""},
        {"element end stops the reading",
         "<config xmlns=\"" + ns + "\"><debugports range=\"1600:1610\"></debugports><debugports range=\"1700:1701\"/></config>",
         u"1600:1610", u"Range=\"1600:1610\""},
        {"element without range", "<config xmlns=\"" + ns + "\"><debugports/></config>", u"", u"Range=\"1560:1591\""},
        {"reversed range", "<config xmlns=\"" + ns + "\"><debugports range=\"1610:1600\"/></config>", u"1610:1600",
         u"Range=\"1560:1591\""},
        {"port zero", "<config xmlns=\"" + ns + "\"><debugports range=\"0:10\"/></config>", u"0:10",
         u"Range=\"1560:1591\""},
        {"port above 65535", "<config xmlns=\"" + ns + "\"><debugports range=\"1:65536\"/></config>", u"1:65536",
         u"Range=\"1560:1591\""},
        {"malformed", "<config xmlns=\"" + ns + "\"><debugports range=\"1600:1610\"/>", u"", u"Range=\"1560:1591\""},
        {"not XML", "Range=1600:1610", u"", u"Range=\"1560:1591\""},
        {"document type refused",
         "<!DOCTYPE config [<!ENTITY r \"1600:1610\">]><config xmlns=\"" + ns +
             "\"><debugports range=\"&r;\"/></config>",
         u"", u"Range=\"1560:1591\""},
        {"beyond the size bound",
         "<config xmlns=\"" + ns + "\"><debugports range=\"1600:1610\"/><!--" + std::string(2 << 20, 'x') +
             "--></config>",
         u"", u"Range=\"1560:1591\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous row's file, so that the row without one really has none. Removing a
        // file that does not exist is no error. As the directory stays the same, this also
        // requires the file to be read again on each call.
        fs::remove(configDirectory / "debugcfg.xml");
        if (!c.xml.empty()) writeConfig(c.xml);
        const WString range = readDebugConfigPortsRange();
        EXPECT_EQ(range, c.range);
        EXPECT_EQ(normalizeDebugPortsRange(range), c.attribute);
    }
}

TEST_F(SeanceDebuggingTest, NormalizedRangesAreWrittenByThePortRangeService) {
    // Both limits are included, and so is a range of a single port in the next check.
    EXPECT_EQ(normalizeDebugPortsRange(u"1:65535"), u"Range=\"1:65535\"");
    EXPECT_EQ(normalizeDebugPortsRange(u"7:7"), u"Range=\"7:7\"");
    // The ports are parsed to numbers and written out again, so the leading zero of 01600
    // disappears.
    EXPECT_EQ(normalizeDebugPortsRange(u"01600:1610"), u"Range=\"1600:1610\"") << "written again, not copied";
    // Nothing is repaired: a missing port, a leading space, a sign, a third part or a letter
    // rejects the whole text and gives the default.
    for (const char16_t* rejected : {u"", u"1600", u"1600:", u":1610", u" 1600:1610", u"+1:2", u"1:2:3", u"a:b"})
        EXPECT_EQ(normalizeDebugPortsRange(rejected), u"Range=\"1560:1591\"") << WString(rejected).toUtf8();
}

TEST(DebugPortsRange, WithoutThePortRangeServiceTheDefault) {
    // A bare process without the platform's services. Even the valid 1600:1610 then gives the
    // default, since it is the service that writes the range.
    zorvtest::TestProcess process;
    zorvtest::ScopedProcess scope(&process);
    EXPECT_EQ(normalizeDebugPortsRange(u"1600:1610"), u"Range=\"1560:1591\"");
}

// ---------------------------------------------------------------------------
// Where the settings are kept.

TEST(SeanceDebugSettingsText, IsTheBraceListOfModeAndUrlThenAttach) {
    EXPECT_EQ(settingsText({2, u"http://h:1550/", true}), "{{2,\"http://h:1550/\"},1}");
    EXPECT_EQ(settingsText(DefaultSeanceDebugSettings), "{{0,\"\"},0}");

    // The URL contains the characters the format itself uses: quotes, a comma and braces. Unless
    // they are escaped on writing, the string or the list would end early when read back.
    const SeanceDebugSettings quoted{1, u"tcp://\"odd\",{x}", false};
    SeanceDebugSettings back;
    ASSERT_TRUE(parseSeanceDebugSettings(settingsText(quoted), back));
    EXPECT_EQ(back.debugMode, 1u);
    EXPECT_EQ(back.debuggerURL, quoted.debuggerURL);
    EXPECT_FALSE(back.attach);

    // Parsing must leave its output alone on failure. The bad texts are, in order: nothing, an
    // empty list, an unknown mode, a missing attach flag, a URL without quotes, a flag other than
    // 0 or 1, and a missing closing brace.
    SeanceDebugSettings untouched{2, u"kept", true};
    for (const char* bad : {"", "{}", "{{3,\"x\"},0}", "{{1,\"x\"}}", "{{1,x},0}", "{{1,\"x\"},2}", "{{1,\"x\"},0"}) {
        EXPECT_FALSE(parseSeanceDebugSettings(bad, untouched)) << bad;
        EXPECT_EQ(untouched.debuggerURL, u"kept");
    }
}

TEST_F(SeanceDebuggingTest, StoringSetsTheProcessPropertyAndTheSeancesOwnSettings) {
    // A missing service is answered with false, so the caller has to look at the result; no
    // exception tells it that nothing was stored.
    EXPECT_FALSE(storeSeanceDebugSettings(nullptr, kHttp)) << "no properties service";
    ASSERT_TRUE(storeSeanceDebugSettings(properties(), kHttp));
    EXPECT_EQ(property().toUtf8(), settingsText(kHttp));
    ASSERT_TRUE(storeDefaultSeanceDebugSettings(properties()));
    EXPECT_EQ(property().toUtf8(), settingsText(DefaultSeanceDebugSettings));

    SeanceDebugSettings read;
    // Own settings are tied to the attached seance, so with none attached there is nowhere to put
    // them, and both storing and reading answer false.
    EXPECT_FALSE(storeSeanceOwnDebugSettings(connection.get(), kTcp)) << "no seance attached";
    EXPECT_FALSE(readSeanceDebugSettings(connection.get(), read));
    attachNewSeance(u"WebClient");
    EXPECT_FALSE(readSeanceDebugSettings(connection.get(), read)) << "a new seance keeps nothing";
    ASSERT_TRUE(storeSeanceOwnDebugSettings(connection.get(), kTcp));
    EXPECT_EQ(settingsText(ownSettings()), settingsText(kTcp));
    EXPECT_EQ(property().toUtf8(), settingsText(DefaultSeanceDebugSettings)) << "the property is another place";
}

// ---------------------------------------------------------------------------
// Preparations on this platform: no debug components.

TEST_F(SeanceDebuggingTest, TheApplicationDecidesWhetherTheRightsAreAsked) {
    // The allowed column is what the context answers about the rights, and asked is whether the
    // question may be put at all. The exempt names must not lead to it, while "OvraQelX" is no
    // exempt name and must.
    struct Case {
        const char16_t* application;
        bool allowed, asked;
    } const cases[] = {
        {u"OvraQel", false, false}, {u"ovraqelc", false, false}, {u"OvraQelX", false, true},
        {u"WebClient", false, true}, {u"WebClient", true, true},
    };
    for (const Case& c : cases) {
        for (bool lite : {false, true}) {
            SCOPED_TRACE(WString(c.application).toUtf8() + (lite ? " lite" : " full") + (c.allowed ? " allowed" : ""));
            NiceMock<MockContext> context;
            ON_CALL(context, getApplicationName()).WillByDefault(Return(WString(c.application)));
            // WillOnce demands exactly one call and Times(0) forbids it. Both are verified when
            // the context is destroyed at the end of the iteration.
            if (c.asked) EXPECT_CALL(context, isDebuggingAllowed()).WillOnce(Return(c.allowed));
            else EXPECT_CALL(context, isDebuggingAllowed()).Times(0);
            bool loaded = false;
            ComPtr<core::IUnknown> server;
            const auto prepare = [&] {
                if (lite) prepareSeanceDebuggingLite(&context, kTcp, false, loaded);
                else prepareSeanceDebugging(server, &context, kTcp, false, false, loaded);
            };
            // The rights come before the components. Both are missing for a forbidden WebClient
            // here, and the error must be the one about permission, not kServiceNotFound.
            if (c.asked && !c.allowed) {
                EXPECT_EQ(codeRaised<zorvbase::DebuggerPontrelServerException>(prepare),
                          zorvbase::DebuggerPontrelServerException::kDebuggingNotPermitted);
            } else if (lite) {
                EXPECT_NO_THROW(prepare()) << "nothing to prepare without the components";
            } else {
                // Here the two preparations part: without the components the full one raises an
                // error, whereas the lite one returns quietly. Both leave the caller's loaded flag
                // false.
                EXPECT_EQ(codeRaised<ErrorViewInfoLoaderException>(prepare), ErrorViewInfoLoaderException::kServiceNotFound);
            }
            EXPECT_FALSE(loaded);
            EXPECT_FALSE(server);
        }
    }
}

TEST_F(SeanceDebuggingTest, MissingDebugServicesGiveCodeTwo) {
    // Permission is granted first; otherwise the check of the rights would raise its own exception
    // before the missing services are noticed.
    connection->setDebuggingAllowed(true);
    attachNewSeance(u"WebClient");
    struct Case {
        SeanceDebugSettings settings;
        bool componentsLoaded;
    } const cases[] = {
        {kTcp, false}, {kHttp, false}, {kTcp, true}, {kHttp, true}, {{kDebugModeHTTP, {}, false}, true},
        {{kDebugModeTCP, {}, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(settingsText(c.settings) + (c.componentsLoaded ? " loaded" : ""));
        // Passed by reference, with true meaning that an earlier preparation already loaded the
        // components. The failure must not change it in either direction.
        bool loaded = c.componentsLoaded;
        ComPtr<core::IUnknown> server;
        WString description;
        // The missing service takes precedence over a missing URL: the HTTP row without one also
        // gives kServiceNotFound here, and kServerNotSpecified appears once a registration exists.
        EXPECT_EQ(codeRaised<ErrorViewInfoLoaderException>(
                      [&] { prepareSeanceDebugging(server, connection.get(), c.settings, true, true, loaded); },
                      &description),
                  ErrorViewInfoLoaderException::kServiceNotFound);
        EXPECT_EQ(description, debugbase::loadDebugBaseText("IDS_EDEBUGSERVICENOTFOUND"));
        EXPECT_FALSE(description.empty());
        EXPECT_EQ(loaded, c.componentsLoaded);
    }
    EXPECT_EQ(property(), u"") << "nothing is stored while no component loads";
    SeanceDebugSettings read;
    EXPECT_FALSE(readSeanceDebugSettings(connection.get(), read));
}

TEST_F(SeanceDebuggingTest, DebuggingOffDoesNothingAndAnUnknownModeIsRefused) {
    bool loaded = false;
    ComPtr<core::IUnknown> server;
    // The context may be null when the mode is off, because the preparation returns before it uses
    // it.
    EXPECT_NO_THROW(prepareSeanceDebugging(server, nullptr, DefaultSeanceDebugSettings, true, true, loaded));
    EXPECT_NO_THROW(prepareSeanceDebuggingLite(nullptr, DefaultSeanceDebugSettings, true, loaded));
    // With permission granted, the refusal below can only concern the mode.
    connection->setDebuggingAllowed(true);
    const SeanceDebugSettings unknown{3, u"x", false};
    EXPECT_THROW(prepareSeanceDebugging(server, connection.get(), unknown, false, false, loaded),
                 core::IllegalArgumentException);
    EXPECT_THROW(prepareSeanceDebuggingLite(connection.get(), unknown, false, loaded), core::IllegalArgumentException);
    EXPECT_THROW(loadDebugComponents(3, false), core::IllegalArgumentException);
    // Known modes, off included, answer false when nothing was loaded; an unknown mode is an error
    // of the caller and throws.
    EXPECT_FALSE(loadDebugComponents(kDebugModeOff, true));
    EXPECT_FALSE(loadDebugComponents(kDebugModeTCP, true)) << "the components cannot be loaded here";
    EXPECT_FALSE(loadDebugComponents(kDebugModeHTTP, true));
}

TEST_F(SeanceDebuggingTest, RegistrationOperationsRequireTheRegistration) {
    EXPECT_THROW(registerDebuggerForTargetTypes(kHttp, kAllDebugTargetTypesMask, true), core::IllegalStateException);
    EXPECT_THROW(createDebugTarget(2), core::IllegalStateException);
    // Unlike the two calls above, this one reports the missing services with false.
    EXPECT_FALSE(registerAllTargetTypesWithDebugger(core::create_UUID(), u"tcp://debugger:1550"));
    attachNewSeance(u"WebClient");
    EXPECT_THROW(describeDebugTarget(connection.get()), core::IllegalStateException);

    withRegistration(debugbase::kRegistrationModeHTTP);
    // The class stays registered, but its create function now answers kClassNotAvailable. So the
    // registration is present and the connection still cannot be made, which has to end in the
    // same exception.
    FactoryClass::instance = nullptr;  // no connection can be made
    EXPECT_THROW(registerDebuggerForTargetTypes(kHttp, kAllDebugTargetTypesMask, true), core::IllegalStateException);
}

TEST(DebugTargetIds, NeedTheInfoBasesIdAndName) {
    const core::Guid id = core::create_UUID();
    const debugbase::DebugTargetId target = makeDebugTargetId(u"demo", id);
    EXPECT_EQ(target.infoBaseName, u"demo");
    EXPECT_EQ(target.infoBaseId, id);
    // Both parts are checked separately: a valid name does not make up for a null id, nor a valid
    // id for an empty name.
    EXPECT_THROW(makeDebugTargetId(u"demo", core::kNullGuid), core::IllegalArgumentException);
    EXPECT_THROW(makeDebugTargetId(u"", id), core::IllegalArgumentException);
}

// ---------------------------------------------------------------------------
// Preparations against doubles of the debug components.

TEST_F(SeanceDebuggingTest, HttpDebuggingWithoutDebuggerUrlGivesCodeFour) {
    withRegistration(debugbase::kRegistrationModeHTTP);
    connection->setDebuggingAllowed(true);
    attachNewSeance(u"WebClient");
    // A first preparation, since the flag is false. The URL is required here, but a later
    // preparation with the flag already true accepts settings without one.
    bool loaded = false;
    ComPtr<core::IUnknown> server;
    WString description;
    EXPECT_EQ(codeRaised<ErrorViewInfoLoaderException>(
                  [&] {
                      prepareSeanceDebugging(server, connection.get(), {kDebugModeHTTP, {}, false}, false, false, loaded);
                  },
                  &description),
              ErrorViewInfoLoaderException::kServerNotSpecified);
    EXPECT_EQ(description, debugbase::loadDebugBaseText("IDS_DUBEGSERVERNOTSPECIFIED"));
    EXPECT_FALSE(description.empty());
    // The flag is set although the preparation failed, so the caller knows that the components
    // need not be loaded again.
    EXPECT_TRUE(loaded) << "the components were there";
}

TEST_F(SeanceDebuggingTest, TwoSeancesKeepTheirOwnSettingsWhileThePropertyHoldsTheLast) {
    withRegistration(debugbase::kRegistrationModeHTTP);
    // Once for each preparation, as both start with the loaded flag at false and so go through the
    // loading steps.
    EXPECT_CALL(registration, setMode(debugbase::kRegistrationModeHTTP)).Times(2);
    // Registered when the components load and again in the common steps.
    EXPECT_CALL(registration, registerDebugger(&connectionTarget, kAllDebugTargetTypesMask, true)).Times(4);
    connection->setDebuggingAllowed(true);
    const SeanceDebugSettings first{kDebugModeHTTP, u"http://first:1550/", true};
    const SeanceDebugSettings second{kDebugModeHTTP, u"http://second:1550/", false};

    const core::Guid a = attachNewSeance(u"WebClient");
    bool loaded = false;
    ComPtr<core::IUnknown> server;
    prepareSeanceDebugging(server, connection.get(), first, false, false, loaded);
    EXPECT_TRUE(loaded);
    const core::Guid b = attachNewSeance(u"WebClient");
    // Put back to false so that the second preparation also runs the loading steps. Settings are
    // stored there, and with true the second URL would reach neither the property nor the seance.
    loaded = false;
    prepareSeanceDebugging(server, connection.get(), second, false, false, loaded);

    // The process has one such property, so the second preparation has overwritten the first one's
    // value.
    EXPECT_EQ(property().toUtf8(), settingsText(second));
    // Reading own settings follows the attached seance, so each seance is attached again before
    // its settings are compared.
    connection->attachSeance(a, true, 0);
    EXPECT_EQ(settingsText(ownSettings()), settingsText(first));
    connection->attachSeance(b, true, 0);
    EXPECT_EQ(settingsText(ownSettings()), settingsText(second));
}

TEST_F(SeanceDebuggingTest, AFailedTcpServerPutsDebuggingOffAndIsReported) {
    // The registration is present but no ITCPDebugServerService is registered, so the components
    // count as loaded and the failure comes when the server is to be made.
    withRegistration(debugbase::kRegistrationModeTCP);
    EXPECT_CALL(registration, setMode(debugbase::kRegistrationModeTCP));
    connection->setDebuggingAllowed(true);
    attachNewSeance(u"WebClient");
    auto reports = core::query<host::IProcessContextReports>(processObject->queryService<host::IProcessContextService>());
    ASSERT_TRUE(reports);
    // Counted beforehand because the process may already hold reports; what matters is that
    // exactly one is added.
    const std::size_t reportsBefore = reports->reportCount();

    bool loaded = false;
    // Stands for a server from before. The caller's pointer must be empty after the failure and
    // not still name the old one. Declared ahead of the pointer, it also outlives it.
    FakeTarget previous;
    ComPtr<core::IUnknown> server(&previous);
    EXPECT_EQ(codeRaised<ErrorViewInfoLoaderException>(
                  [&] { prepareSeanceDebugging(server, connection.get(), kTcp, false, false, loaded); }),
              ErrorViewInfoLoaderException::kServiceNotFound);
    EXPECT_FALSE(server);
    EXPECT_TRUE(loaded);
    // Settings with debugging off have replaced the TCP ones in both places, so neither the
    // process nor the seance keeps a debugger URL without a server behind it.
    EXPECT_EQ(property().toUtf8(), settingsText(DefaultSeanceDebugSettings));
    EXPECT_EQ(settingsText(ownSettings()), settingsText(DefaultSeanceDebugSettings));
    EXPECT_EQ(reports->reportCount(), reportsBefore + 1);
}

TEST_F(SeanceDebuggingTest, TheTcpServerIsMadeWithTheConfiguredPorts) {
    withRegistration(debugbase::kRegistrationModeTCP);
    processObject->registerService(debugbase::ITCPDebugServerService::iid, &servers);
    writeConfig("<config xmlns=\"http://zorv.local/qel/debugcfg\"><debugports range=\"1600:1610\"/></config>");
    FakeTarget made;
    // Expects no outer object, this infobase's id, a list of two strings and the range from
    // debugcfg.xml in its normalized form, so the file's 1600:1610 has to travel through both the
    // reading and the normalizing.
    EXPECT_CALL(servers, createDebugServer(::testing::IsNull(), connection->getInfoBaseId(), ::testing::SizeIs(2),
                                           WString(u"Range=\"1600:1610\"")))
        .WillOnce(HandOut<core::IUnknown>(made));
    connection->setDebuggingAllowed(true);
    attachNewSeance(u"WebClient");

    bool loaded = false;
    ComPtr<core::IUnknown> server;
    prepareSeanceDebugging(server, connection.get(), kTcp, false, false, loaded);
    // The caller receives the very object the service made.
    EXPECT_EQ(server.get(), static_cast<core::IUnknown*>(&made));
    EXPECT_EQ(settingsText(ownSettings()), settingsText(kTcp));
}

TEST_F(SeanceDebuggingTest, ADebuggerFailureWhileAttachingBecomesCodeOneWithItsCause) {
    withRegistration(debugbase::kRegistrationModeHTTP);
    // WillOnce allows a single call. It comes from the common steps, because the flag below is
    // already true and the registration done while loading is skipped.
    EXPECT_CALL(registration, registerDebugger(_, _, _))
        .WillOnce([](auto, auto, auto) { throw debugbase::DebuggerException(u"debugger went away"); });
    connection->setDebuggingAllowed(true);
    attachNewSeance(u"WebClient");
    bool loaded = true;
    ComPtr<core::IUnknown> server;
    // Written out in place of codeRaised because the inner exception has to be examined too.
    try {
        prepareSeanceDebugging(server, connection.get(), kHttp, false, false, loaded);
        FAIL() << "nothing raised";
    } catch (const ErrorViewInfoLoaderException& e) {
        EXPECT_EQ(e.code(), ErrorViewInfoLoaderException::kDebuggerFailure);
        // The text is the debugger's own, carried over unchanged, while the inner exception keeps
        // the kind that the conversion to code one would otherwise hide.
        EXPECT_EQ(e.description(), u"debugger went away");
        ASSERT_TRUE(e.inner());
        EXPECT_EQ(e.inner()->exception().kind(), debugbase::DebuggerException::kKind);
    }
}

TEST_F(SeanceDebuggingTest, ASecondPreparationWithoutUrlOnlyRegistersAndAttaches) {
    withRegistration(debugbase::kRegistrationModeHTTP);
    NiceMock<MockContext> context;
    MockAttachment attachment;
    FakeTarget sessionTarget;
    ON_CALL(context, getApplicationName()).WillByDefault(Return(WString(u"WebClient")));
    ON_CALL(context, getDebugAttachmentHost()).WillByDefault(HandOut<core::IUnknown>(attachment));
    const SeanceDebugSettings noUrl{kDebugModeHTTP, {}, false};

    // The mock would answer that debugging is not allowed. With the components already loaded the
    // rights are not asked again, and neither is the registration's mode set again.
    EXPECT_CALL(context, isDebuggingAllowed()).Times(0);
    EXPECT_CALL(registration, setMode(_)).Times(0);
    // No action is given, so the default from withRegistration still applies and yields
    // connectionTarget, which the next expectation requires.
    EXPECT_CALL(factory, createConnection(Field(&SeanceDebugSettings::debuggerURL, WString())));
    EXPECT_CALL(registration, registerDebugger(&connectionTarget, kAllDebugTargetTypesMask, true));
    // 2 is the target type of WebClient, the application this context names. The target found
    // under it, not the new connection's, must be the one attached.
    EXPECT_CALL(registration, getTarget(2)).WillOnce(HandOut<debugbase::IDebugTarget>(sessionTarget));
    EXPECT_CALL(attachment, attachDebugger(kDebugModeHTTP, &sessionTarget));
    // The settings reach the context through its second interface, IDebugSettingsReceiver.
    EXPECT_CALL(context, applyDebugSettings(Field(&SeanceDebugSettings::debugMode, kDebugModeHTTP)));

    bool loaded = true;
    ComPtr<core::IUnknown> server;
    prepareSeanceDebugging(server, &context, noUrl, false, true, loaded);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(property(), u"") << "settings are stored when the components load";
}

TEST_F(SeanceDebuggingTest, TargetsComeFromTheRegistrationThenANewConnection) {
    withRegistration(debugbase::kRegistrationModeHTTP);
    FakeTarget typed, fallback;
    // The first source: a target registered for the type is returned directly, with no need for a
    // default or a connection.
    EXPECT_CALL(registration, getTarget(64)).WillOnce(HandOut<debugbase::IDebugTarget>(typed));
    EXPECT_EQ(createDebugTarget(64).get(), &typed);

    // Holds for both remaining calls. With nothing registered for type 2, the first of them takes
    // the default target and the second has to go one step further.
    EXPECT_CALL(registration, getTarget(2)).WillRepeatedly(Return(nullptr));
    EXPECT_CALL(registration, getDefaultTarget()).WillOnce(HandOut<debugbase::IDebugTarget>(fallback));
    EXPECT_EQ(createDebugTarget(2).get(), &fallback);

    // gMock tries newer expectations first, so this null answer replaces the default target given
    // above.
    EXPECT_CALL(registration, getDefaultTarget()).WillOnce(Return(nullptr));
    EXPECT_CALL(registration, getDefaultDebuggerURL(_))
        .WillOnce(DoAll(SetArgReferee<0>(WString(u"http://default:1550/")), Return(true)));
    // The last source is a connection built from two answers of the registration: its mode, here
    // HTTP, and its default debugger URL.
    EXPECT_CALL(factory, createConnection(::testing::AllOf(Field(&SeanceDebugSettings::debugMode, kDebugModeHTTP),
                                                           Field(&SeanceDebugSettings::debuggerURL,
                                                                 WString(u"http://default:1550/")))));
    EXPECT_EQ(createDebugTarget(2).get(), &connectionTarget);
}

TEST_F(SeanceDebuggingTest, AnAnnouncedSessionNeedsTheRelayAndIsDescribedToIt) {
    withRegistration(debugbase::kRegistrationModeHTTP);
    connection->setDebuggingAllowed(true);
    attachNewSeance(u"WebClient");
    bool loaded = false;
    ComPtr<core::IUnknown> server;
    // The fourth argument asks for the session to be announced. Without a relay to announce it to,
    // that is an error, although the same call with false needs none.
    EXPECT_EQ(codeRaised<ErrorViewInfoLoaderException>(
                  [&] { prepareSeanceDebugging(server, connection.get(), kHttp, true, false, loaded); }),
              ErrorViewInfoLoaderException::kServiceNotFound)
        << "no relay";

    // Set after the failed attempt, so the counts cover the second preparation: once while loading
    // and once in the common steps, for the full mask and for the announced type alike. The
    // announced type is registered with false as its last argument.
    EXPECT_CALL(registration, registerDebugger(_, kAllDebugTargetTypesMask, true)).Times(2);
    EXPECT_CALL(registration, registerDebugger(_, kAnnouncedTargetType, false)).Times(2);
    FakeTarget description;
    processObject->registerService(host::IDebugCommandsRelay::iid, &relay);
    DescriptorClass::instance = &descriptor;
    processObject->registerClass(processObject.get(), DescriptorClass::record);
    debugbase::DebugTargetId described;
    // The text is empty over HTTP; it is the TCP debugger that supplies one.
    EXPECT_CALL(descriptor, describe(_, _, _, WString()))
        .WillOnce([&](ComPtr<core::IUnknown>& result, auto&, const debugbase::DebugTargetId& target, auto&) {
            // Copied, because the reference is valid only during the call and the checks come
            // after it.
            described = target;
            result = ComPtr<core::IUnknown>(static_cast<debugbase::IDebugTarget*>(&description));
        });
    // The relay must get the object that describe handed out, so the description has to be
    // complete before the target is attached to it.
    EXPECT_CALL(relay, attachTarget(connection.get(), static_cast<core::IUnknown*>(&description), 0u));

    // Reset because the failed attempt may have left it true, and the doubled counts above rely on
    // the loading steps being run.
    loaded = false;
    prepareSeanceDebugging(server, connection.get(), kHttp, true, false, loaded);
    EXPECT_EQ(described.infoBaseId, connection->getInfoBaseId());
    EXPECT_EQ(described.infoBaseName, WString::fromUtf8(directory.filename().string()));
    EXPECT_EQ(described.infoBaseKind, 2u) << "a file infobase";
    EXPECT_EQ(described.seanceId, connection->currentSeanceId());
    EXPECT_EQ(described.seanceNumber, connection->getSeanceNumber());
    EXPECT_EQ(described.targetType, kAnnouncedTargetType);
}

TEST_F(SeanceDebuggingTest, ATcpTargetIsRegisteredWithTheDebuggerAndDescribedWithItsText) {
    withRegistration(debugbase::kRegistrationModeTCP);
    processObject->registerService(debugbase::IDefaultDebuggerServiceTCP::iid, &tcpDebugger);
    DescriptorClass::instance = &descriptor;
    processObject->registerClass(processObject.get(), DescriptorClass::record);
    NiceMock<MockContext> context;
    StampedConfiguration configuration;
    // Two marked bytes well apart, so that a stamp left zeroed or copied in part does not compare
    // equal.
    configuration.stamp[0] = 0x5A;
    configuration.stamp[23] = 0xA5;
    const core::Guid infoBaseId = core::create_UUID(), seanceId = core::create_UUID();
    ON_CALL(context, getInfoBaseId()).WillByDefault(Return(infoBaseId));
    ON_CALL(context, getInfoBaseName()).WillByDefault(Return(WString(u"accounts")));
    // Names a server, for which the infobase kind is expected to be 1. The fixture's own file
    // infobase gives 2 in the test before.
    ON_CALL(context, getConnectString()).WillByDefault(Return(WString(u"Srvr=\"app:1541\";Ref=\"accounts\";")));
    ON_CALL(context, currentSeanceId()).WillByDefault(Return(seanceId));
    ON_CALL(context, getSeanceNumber()).WillByDefault(Return(17u));
    ON_CALL(context, getConfigurationManager())
        .WillByDefault(HandOut<host::IConfigurationManager>(configuration));

    debugbase::DebugTargetId registered, described;
    // Captures the id as it was at registration. The returned 7 is what ties the following steps
    // together.
    EXPECT_CALL(tcpDebugger, registerTarget(_)).WillOnce(DoAll(::testing::SaveArg<0>(&registered), Return(7u)));
    // Matches only if the 7 has already been put into the id, which fixes the order: register,
    // then ask for the text, then describe with that text.
    EXPECT_CALL(tcpDebugger, getInfoBaseText(Field(&debugbase::DebugTargetId::tcpRegistration, 7u)))
        .WillOnce(Return(WString(u"accounts on app")));
    EXPECT_CALL(descriptor, describe(_, ::testing::Ne(core::kNullGuid), _, WString(u"accounts on app")))
        .WillOnce(::testing::SaveArg<2>(&described));
    describeDebugTarget(&context);

    EXPECT_EQ(registered.infoBaseKind, 1u) << "a server infobase";
    // The name must be filled in before the registration, not merely by the time the target is
    // described.
    EXPECT_FALSE(registered.computerName.empty());
    EXPECT_EQ(described.infoBaseId, infoBaseId);
    EXPECT_EQ(described.infoBaseName, u"accounts");
    EXPECT_EQ(described.seanceId, seanceId);
    EXPECT_EQ(described.seanceNumber, 17u);
    EXPECT_EQ(described.metadataStamp, configuration.stamp);
    EXPECT_EQ(described.tcpRegistration, 7u);
    EXPECT_EQ(described.targetType, kAnnouncedTargetType);

    // The mode is asked twice in one call. The first answer says HTTP and the second gives none,
    // and the method must refuse then and not go on with the earlier answer.
    EXPECT_CALL(registration, getMode(_))
        .WillOnce(DoAll(SetArgReferee<0>(debugbase::kRegistrationModeHTTP), Return(true)))
        .WillOnce(Return(false));
    EXPECT_THROW(describeDebugTarget(&context), core::IllegalStateException) << "the mode is asked again";
}

TEST_F(SeanceDebuggingTest, TcpSeancesAreAttachedForEveryTargetType) {
    withRegistration(debugbase::kRegistrationModeTCP);
    processObject->registerService(debugbase::IDefaultDebuggerServiceTCP::iid, &tcpDebugger);
    MockAutoAttach autoAttach;
    ON_CALL(tcpDebugger, getAutoAttach()).WillByDefault(HandOut<debugbase::IDebugAutoAttach>(autoAttach));
    const auto& types = listAllDebugTargetTypes();
    const core::Guid seance = attachNewSeance(u"WebClient");
    // The list has to arrive complete and in the table's order, for this seance and URL. Of the
    // three calls below two lead here, the direct one and the permitted preparation; the refused
    // one must not.
    EXPECT_CALL(autoAttach, attachAll(seance, std::vector<std::uint32_t>(types.begin(), types.end()), kTcp.debuggerURL))
        .Times(2);
    EXPECT_TRUE(registerAllTargetTypesWithDebugger(seance, kTcp.debuggerURL));

    bool loaded = false;
    // Debugging is not allowed until it is set, so this fails on the rights before anything is
    // attached.
    EXPECT_THROW(prepareSeanceDebuggingLite(connection.get(), kTcp, false, loaded),
                 zorvbase::DebuggerPontrelServerException);
    connection->setDebuggingAllowed(true);
    prepareSeanceDebuggingLite(connection.get(), kTcp, false, loaded);
    EXPECT_TRUE(loaded);
}

TEST_F(SeanceDebuggingTest, LitePreparationAnnouncingWithoutTheClientComponentGivesCodeThree) {
    withRegistration(debugbase::kRegistrationModeTCP);
    connection->setDebuggingAllowed(true);
    attachNewSeance(u"WebClient");
    bool loaded = false;
    try {
        // The third argument asks for the announcement, which needs a client component that
        // nothing here registers. Without that request the same preparation succeeds over TCP once
        // its debugger service is there.
        prepareSeanceDebuggingLite(connection.get(), kTcp, true, loaded);
        FAIL() << "nothing raised";
    } catch (const ErrorViewInfoLoaderException& e) {
        EXPECT_EQ(e.code(), ErrorViewInfoLoaderException::kClientComponentFailure);
        ASSERT_TRUE(e.inner());
        // The outer exception repeats the description of its cause, so the reason can be shown
        // without unwrapping it.
        EXPECT_EQ(e.description(), e.inner()->exception().description());
        EXPECT_FALSE(e.description().empty());
    }
    EXPECT_TRUE(loaded);
    // In contrast to a TCP server that could not be made, this failure does not put debugging off:
    // the seance keeps the settings.
    EXPECT_EQ(settingsText(ownSettings()), settingsText(kTcp)) << "stored once the components were found";
}

TEST_F(SeanceDebuggingTest, LitePreparationAttachesANewConnectionOverHttp) {
    withRegistration(debugbase::kRegistrationModeHTTP);
    NiceMock<MockContext> context;
    MockAttachment attachment;
    // An exempt application. The mock answers false about the rights by default, and the
    // preparation has to succeed all the same.
    ON_CALL(context, getApplicationName()).WillByDefault(Return(WString(u"OvraQel")));
    ON_CALL(context, getDebugAttachmentHost()).WillByDefault(HandOut<core::IUnknown>(attachment));
    EXPECT_CALL(registration, setMode(debugbase::kRegistrationModeHTTP));
    // Once, where the full preparation registers twice when it loads the components.
    EXPECT_CALL(registration, registerDebugger(&connectionTarget, kAllDebugTargetTypesMask, true));
    // One connection is made for the registration and another for the attachment, both with the
    // URL from the settings.
    EXPECT_CALL(factory, createConnection(Field(&SeanceDebugSettings::debuggerURL, kHttp.debuggerURL))).Times(2);
    EXPECT_CALL(attachment, attachDebugger(kDebugModeHTTP, &connectionTarget));

    bool loaded = false;
    prepareSeanceDebuggingLite(&context, kHttp, false, loaded);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(property().toUtf8(), settingsText(kHttp));
}

}  // namespace
