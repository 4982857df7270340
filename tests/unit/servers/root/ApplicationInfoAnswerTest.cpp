// The application information answer of a login, written on the request road
// over the demo infobase: the values of the infobase, the seance and the
// configuration, the defaults that absent services leave, the gates of the
// flags, the web client's locale formats and browser texts, and the
// failures when a required object is missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include "ApplicationInfoDoubles.h"
#include "PlatformServices.h"
#include "RoadFixture.h"
#include "XmlStreams.h"
#include "answers/KeboSerializationContext.h"
#include "answers/ResponsePreparation.h"
#include "core/ConfigFiles.h"
#include "core/Logger.h"
#include "servers/root/ApplicationInfoAnswer.h"
#include "servers/root/PontrelInfoBaseServerImpl.h"

namespace zorvtest {
namespace {

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;
using zorvcore::LoginData;

// An element of the answer: its text and children.
struct Node {
    WString name, text;
    std::vector<Node> children;

    const Node* find(std::u16string_view childName) const {
        for (const Node& child : children)
            if (child.name == childName) return &child;
        return nullptr;
    }
    const Node& child(std::u16string_view childName) const {
        static const Node none;
        const Node* found = find(childName);
        EXPECT_TRUE(found) << "no element " << WString(childName).toUtf8();
        return found ? *found : none;
    }
    std::string value(std::u16string_view childName) const { return child(childName).text.toUtf8(); }
};

Node parse(const std::string& xml) {
    ComPtr<core::IRandomAccessStream> body = core::create_memory_stream();
    core::write_all(body.get(), xml);
    body->seek(0);
    const ComPtr<xml2::IXmlReader> reader = host::createXmlBodyReader(body, 1 << 20);
    Node document;
    std::vector<Node*> open{&document};
    while (reader->read()) {
        switch (reader->nodeType()) {
            case xml2::XmlNodeType::Element:
                open.back()->children.push_back(Node{reader->localName(), {}, {}});
                if (!reader->isEmptyElement()) open.push_back(&open.back()->children.back());
                break;
            case xml2::XmlNodeType::EndElement: open.pop_back(); break;
            case xml2::XmlNodeType::Text: open.back()->text += reader->value(); break;
            default: break;
        }
    }
    EXPECT_EQ(document.children.size(), 1u) << xml;
    return document.children.empty() ? Node{} : document.children.front();
}

std::string hex(const std::array<std::uint8_t, 16>& bytes) { return core::to_hex(bytes).toUtf8(); }

constexpr std::u16string_view kBrowserTextFields[] = {
    u"chromeTextOfKind1", u"firefoxTextOfKind1", u"msieTextOfKind1", u"safariTextOfKind1",
    u"chromeTextOfKind0", u"firefoxTextOfKind0", u"msieTextOfKind0", u"safariTextOfKind0",
    u"chromeTextOfKind2", u"firefoxTextOfKind2", u"msieTextOfKind2", u"safariTextOfKind2",
    u"chromeTextOfKind3", u"firefoxTextOfKind3", u"msieTextOfKind3", u"safariTextOfKind3",
};

// The request context of the call with the serialisation parent or the
// call serializers replaced.
class ForwardingRequestContext : public TestObject<zorv::IRequestContext> {
public:
    explicit ForwardingRequestContext(zorv::IRequestContext* target) : target_(target) {}
    kebo::IKeboSerializationContext* parent = nullptr;
    bool noCallSerializers = false;

    void getApplicationName(WString& name) override { target_->getApplicationName(name); }
    const WString& getRelativePath() override { return target_->getRelativePath(); }
    host::IHttpRequest* getRequest() override { return target_->getRequest(); }
    host::IHttpResponse* getResponse() override { return target_->getResponse(); }
    ComPtr<core::IUnknown> getKeboSource() override { return target_->getKeboSource(); }
    ComPtr<core::IUnknown> getSerializationParent() override {
        return parent ? ComPtr<core::IUnknown>(parent) : target_->getSerializationParent();
    }
    void getCallTarget(ComPtr<core::IUnknown>& target) override { target_->getCallTarget(target); }
    void getCallSerializers(ComPtr<core::IUnknown>& serializers) override {
        if (noCallSerializers) serializers.reset();
        else target_->getCallSerializers(serializers);
    }
    const Guid& getSessionId() override { return target_->getSessionId(); }
    host::IInfoBaseContext* getInfoBaseContext() override { return target_->getInfoBaseContext(); }
    host::IInfoBaseContext* findInfoBaseContext() override { return target_->findInfoBaseContext(); }

private:
    zorv::IRequestContext* target_;
};

class ApplicationInfoTest : public RoadFixture {
protected:
    void SetUp() override {
        RoadFixture::SetUp();
        reopenWithConfiguration(demoConfiguration());
    }

    // Opens a seance of the client application and signs the demo user in.
    void login(const WString& application, const WString& user = u"Manager", const WString& password = u"manager",
               const WString& locale = u"en_US") {
        ComPtr<core::IUnknown> result;
        connection->openSeance(result, {0, application, u"127.0.0.1", 1, 0}, {u"en", locale}, {}, nullptr, 0, 0,
                               core::kNullGuid);
        WString message;
        connection->authenticateUser(user, password, message, false);
        seance = connection->currentSeanceId();
    }

    // The answer of a login that writes the application information after
    // status 200 and the response preparation, as the login command does.
    Answer write(const LoginData& data, std::vector<std::pair<std::string, std::string>> headers = {}) {
        server.behaviour = [&](zorv::IRequestContext* context) {
            ForwardingRequestContext forwarding(context);
            forwarding.parent = parent;
            forwarding.noCallSerializers = noCallSerializers;
            context->getResponse()->setStatus(200);
            zorvcore::prepareResponse(context->getRequest(), context->getResponse());
            zorvcore::writeApplicationInfo(&forwarding, data);
        };
        return send("POST", "/qorib/test/login", seance, std::move(headers));
    }
    Node document(const LoginData& data = {}, std::vector<std::pair<std::string, std::string>> headers = {}) {
        const Answer answer = write(data, std::move(headers));
        EXPECT_EQ(answer.status, 200u) << answer.body;
        return parse(answer.body);
    }
    // The exception writeApplicationInfo raises, as the login command would see it.
    template <class E>
    bool raises(const LoginData& data = {}) {
        bool raised = false;
        server.behaviour = [&](zorv::IRequestContext* context) {
            ForwardingRequestContext forwarding(context);
            forwarding.noCallSerializers = noCallSerializers;
            try {
                zorvcore::writeApplicationInfo(&forwarding, data);
            } catch (const E&) {
                raised = true;
            }
        };
        send("POST", "/qorib/test/login", seance);
        return raised;
    }

    // Replaces the infobase context the calls get.
    void useContext(host::IInfoBaseContext* context) {
        handler.connection = context;
        provider.connection = context;
    }
    void revokePlatformClass(const Guid& clsid) {
        for (core::RODE_ClassRecord& record : host::platformClassRecords())
            if (*record.clsid == clsid) processObject->revokeClass(processObject.get(), record);
    }
    template <class I>
    void registerService(I& service) {
        processObject->registerService(I::iid, static_cast<I*>(&service));
    }

    kebo::IKeboSerializationContext* parent = nullptr;
    bool noCallSerializers = false;
    // Doubles outlive the host, which holds references to those it publishes.
    NiceMock<MockAccessRights> rights;
    NiceMock<MockConfigurationManager> manager;
    NiceMock<MockApplicationInfoServiceA> serviceA;
    NiceMock<MockApplicationInfoServiceC> serviceC;
    NiceMock<MockApplicationInfoFlags> flags;
    NiceMock<MockDisplayParamsService> display;
    NiceMock<MockConfigurationProperties> properties;
    NiceMock<MockMetadataService> metadata;
    NiceMock<MockConfigurationDescription> description;
    NiceMock<MockAddInResolver> resolver;
};

TEST_F(ApplicationInfoTest, TheAnswerCarriesTheDemoInfobaseTheSeanceAndTheUsersClientKinds) {
    struct Case {
        WString user, password;
        std::uint32_t kinds;
    } cases[] = {
        {u"Manager", u"manager", 0x02 | 0x04 | 0x20},
        {u"Administrator", u"admin", 0x01 | 0x02 | 0x04 | 0x20 | 0x40},
        {u"Clerk", u"clerk", 0x04},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user.toUtf8());
        login(u"WebClient", c.user, c.password);
        LoginData data;
        data.authMessage = u"Welcome";
        data.credAns = u"answer";
        const Node info = document(data);
        connection->attachSeance(seance, true, 0);  // the call detached the seance when it ended
        EXPECT_EQ(info.name, u"ApplicationInfo");
        EXPECT_EQ(info.value(u"infoBaseId"), core::to_string(connection->getInfoBaseId()).toUtf8());
        EXPECT_EQ(info.value(u"infoBaseName"), directory.filename().string());
        host::ContextInfoRecord record;
        ASSERT_TRUE(connection->getContextInfo(record));
        EXPECT_EQ(info.value(u"userId"), core::to_string(record.id1).toUtf8());
        EXPECT_EQ(info.value(u"seanceId"), core::to_string(seance).toUtf8());
        EXPECT_EQ(info.value(u"seanceNumber"), std::to_string(connection->getSeanceNumber()));
        EXPECT_EQ(info.child(u"locale").value(u"localeCode"), "en_US");
        EXPECT_EQ(info.child(u"locale").value(u"firstDayOfWeek"), "7");
        EXPECT_EQ(info.value(u"language"), "en");
        EXPECT_EQ(info.value(u"applicationTitle"), "Demo configuration");
        const std::string typesDigest = hex(infoBase->applicationConfiguration()->typesDigest);
        EXPECT_EQ(info.value(u"mcDigest"), typesDigest);
        EXPECT_EQ(info.child(u"metadataValue").value(u"bytes"), typesDigest);
        EXPECT_EQ(info.child(u"metadataValue").value(u"number"), "217");
        host::StampValue stamp;
        if (auto source = core::query<host::IVersionStampSource>(connection->getConfigurationManager().get())) {
            const host::VersionStamp full = source->getVersionStamp({});
            std::copy_n(full.begin(), 16, stamp.bytes.begin());
            std::memcpy(&stamp.word, full.data() + 16, 4);
        }
        EXPECT_EQ(info.child(u"infoBaseVersionStamp").value(u"bytes"), hex(stamp.bytes));
        EXPECT_EQ(info.child(u"infoBaseVersionStamp").value(u"number"), std::to_string(stamp.word));
        EXPECT_EQ(info.value(u"allowedClientKinds"), std::to_string(c.kinds));
        EXPECT_EQ(info.value(u"authMessage"), "Welcome");
        EXPECT_EQ(info.value(u"credAns"), "answer");
        EXPECT_EQ(info.value(u"beginningOfCentury"), "1950");
        EXPECT_EQ(info.value(u"fileMode"), "true");
    }
}

TEST_F(ApplicationInfoTest, OnlyTheWebClientGetsLocaleFormatsAndBrowserTexts) {
    struct Case {
        WString application;
        bool web;
    } cases[] = {
        {u"WebClient", true}, {u"webclient", true}, {u"WEBCLIENT", true}, {u"OvraQelC", false}, {u"MobileClient", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.application.toUtf8());
        login(c.application);
        const Node info = document();
        EXPECT_EQ(info.find(u"localeFormats") != nullptr, c.web);
        if (!c.web) {
            for (std::u16string_view field : kBrowserTextFields) EXPECT_EQ(info.value(field), "");
        }
    }
}

TEST_F(ApplicationInfoTest, LocaleFormatsFollowTheRequestLocaleAndTheSeanceLocale) {
    login(u"WebClient", u"Manager", u"manager", u"de_CH");
    const Node formats = document({}, {{"Accept-Language", "ru-RU,ru;q=0.9"}}).child(u"localeFormats");
    EXPECT_EQ(formats.child(u"boolFormat").value(u"falseText"), "Нет");
    EXPECT_EQ(formats.child(u"boolFormat").value(u"trueText"), "Да");
    EXPECT_EQ(formats.child(u"numericFormat").value(u"decimalSeparator"), ",");
    EXPECT_EQ(formats.child(u"dateFormat").value(u"datePattern"), "dd.MM.yyyy");
    EXPECT_EQ(formats.child(u"weekInfo").value(u"firstDayOfWeek"), "1") << "the seance locale's first day";
    EXPECT_EQ(formats.value(u"localeCode"), "de_CH");
    EXPECT_EQ(formats.value(u"localeDisplayName"), "английский") << "the process locale, named in Russian";
    EXPECT_EQ(formats.value(u"formatLocaleDisplayName"), "русский (RU)");
    EXPECT_EQ(formats.value(u"formatLocaleName"), "ru_RU");
    EXPECT_EQ(formats.value(u"formatLocaleName2"), "ru_RU");
    EXPECT_EQ(formats.value(u"resourceLocaleName"), "ru_RU");
}

TEST_F(ApplicationInfoTest, FieldsWithoutAServiceKeepTheirDefaults) {
    login(u"WebClient");
    const Node info = document();
    // The configuration's properties are the platform's where it has them.
    if (auto* properties = processObject->queryService<host::IConfigurationProperties>()) {
        EXPECT_EQ(info.value(u"configurationVersionCode"), std::to_string(properties->getVersionCode()));
        EXPECT_EQ(info.value(u"compatibilityVersion"), std::to_string(properties->getCompatibilityVersion()));
    } else {
        EXPECT_EQ(info.value(u"configurationVersionCode"), "80319");
        EXPECT_EQ(info.value(u"compatibilityVersion"), "80319");
    }
    const std::pair<std::u16string_view, const char*> defaults[] = {
        {u"appFlagA", "false"},          {u"serviceFlagC1", "false"},      {u"appFlagB", "false"},
        {u"serviceFlagC2", "false"},     {u"configurationMode", "2"},      {u"contextCode1", "2"},
        {u"contextCode2", "0"},          {u"noNamedEntries", "true"},      {u"unsetFlag1", "false"},
        {u"unsetFlag2", "false"},        {u"hasConfigurationPart", "false"}, {u"configurationValueA", "0"},
        {u"configurationValueB", "0"},
        {u"contextFlag", "true"},        {u"displayValue1", "0"},          {u"displayValue2", "0"},
        {u"platformVersion", ""},        {u"fileMode", "true"},
    };
    for (const auto& [field, value] : defaults) EXPECT_EQ(info.value(field), value) << WString(field).toUtf8();
}

TEST_F(ApplicationInfoTest, TheAccessConditionGatesTheApplicationAndServiceFlags) {
    login(u"WebClient");
    ReplacingInfoBaseContext context(connection.get());
    context.rights = ComPtr<host::IAccessRights>(&rights);
    context.manager = ComPtr<host::IConfigurationManager>(&manager);
    useContext(&context);
    ON_CALL(manager, getFlagA()).WillByDefault(Return(true));
    ON_CALL(manager, getFlagB()).WillByDefault(Return(true));
    ON_CALL(serviceC, getFlagsObject()).WillByDefault([&] { return ComPtr<host::IApplicationInfoFlags>(&flags); });
    ON_CALL(flags, getFlag1()).WillByDefault(Return(true));
    ON_CALL(flags, getFlag2()).WillByDefault(Return(false));
    registerService<host::IApplicationInfoServiceC>(serviceC);

    enum class ServiceA { Absent, False, True };
    struct Case {
        std::int32_t access;
        bool mobile;
        ServiceA serviceA;
        const char *flagA, *flagB, *flagC1, *flagC2;
    } cases[] = {
        // Service A is published from the first case that has it on.
        {0, false, ServiceA::Absent, "false", "false", "false", "false"},
        {2, false, ServiceA::Absent, "false", "false", "false", "false"},
        {-1, false, ServiceA::Absent, "false", "false", "false", "false"},
        {1, false, ServiceA::Absent, "true", "true", "false", "true"},
        {1, true, ServiceA::Absent, "true", "false", "false", "true"},
        {1, false, ServiceA::False, "true", "true", "false", "true"},
        {1, false, ServiceA::True, "false", "true", "false", "true"},
        {0, false, ServiceA::True, "false", "false", "false", "false"},
    };
    bool serviceAPublished = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.access);
        ON_CALL(rights, generalRightsCheck(0, core::kNullGuid, 0)).WillByDefault(Return(c.access));
        if (c.serviceA != ServiceA::Absent && !serviceAPublished) {
            registerService<host::IApplicationInfoServiceA>(serviceA);
            serviceAPublished = true;
        }
        ON_CALL(serviceA, query()).WillByDefault(Return(c.serviceA == ServiceA::True));
        LoginData data;
        data.mobileClient = c.mobile;
        const Node info = document(data);
        EXPECT_EQ(info.value(u"appFlagA"), c.flagA);
        EXPECT_EQ(info.value(u"appFlagB"), c.flagB);
        EXPECT_EQ(info.value(u"serviceFlagC1"), c.flagC1);
        EXPECT_EQ(info.value(u"serviceFlagC2"), c.flagC2);
    }
}

TEST_F(ApplicationInfoTest, TheHostsValuesAreCopiedAsTheyAre) {
    login(u"WebClient");
    ReplacingInfoBaseContext context(connection.get());
    context.metadata = ComPtr<host::IMetadataService>(&metadata);
    useContext(&context);
    FakeLocalText title;
    title.text = {{u"en", u"Sales"}, {u"ru", u"Продажи"}};
    NiceMock<MockObjectLookup> part;
    ON_CALL(metadata, getConfigurationDescription(_))
        .WillByDefault([&](host::IConfigurationObject*) { return ComPtr<host::ICompatibilityHolder>(&description); });
    host::StampValue value;
    value.bytes.fill(0xA5);
    value.word = 77;
    ON_CALL(metadata, getValue()).WillByDefault(Return(value));
    ON_CALL(description, getMode()).WillByDefault(Return(5));
    ON_CALL(description, getValueA()).WillByDefault(Return(7));
    ON_CALL(description, getValueB()).WillByDefault(Return(-9));
    ON_CALL(description, getTitle()).WillByDefault([&] { return ComPtr<core::IUnknown>(&title); });
    ON_CALL(description, getPart()).WillByDefault([&] { return ComPtr<core::IUnknown>(&part); });
    ON_CALL(display, getDisplayValues(_, _)).WillByDefault([](std::int32_t& first, std::int32_t& second) {
        first = 1920;
        second = 1080;
        return true;
    });
    registerService<host::IDisplayParamsService>(display);
    ON_CALL(properties, getVersionCode()).WillByDefault(Return(80320));
    ON_CALL(properties, getCompatibilityVersion()).WillByDefault(Return(80318));
    registerService<host::IConfigurationProperties>(properties);

    struct Case {
        std::vector<std::pair<WString, WString>> entries;
        std::uint64_t code1, code2;
        std::uint8_t flag;
        bool partFound, displayHasValues;
        const char *noNamedEntries, *hasPart, *display1, *display2;
    } cases[] = {
        {{}, 2, 0, 1, false, false, "true", "false", "0", "0"},
        {{{u"", u"x"}}, 5, 6, 0, true, true, "true", "true", "1920", "1080"},
        {{{u"", u"x"}, {u"named", u"y"}}, 5, 6, 1, true, true, "false", "true", "1920", "1080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code1);
        context.contextInfo = [&](host::ContextInfoRecord& record) {
            connection->getContextInfo(record);
            record.pairs = c.entries;
            record.value64 = c.code1;
            record.value64b = c.code2;
            record.flag2 = c.flag;
            return true;
        };
        ON_CALL(part, lookup()).WillByDefault([&] { return c.partFound ? ComPtr<core::IUnknown>(&title) : nullptr; });
        ON_CALL(display, getDisplayValues(_, _)).WillByDefault([&](std::int32_t& first, std::int32_t& second) {
            first = 1920;
            second = 1080;
            return c.displayHasValues;
        });
        const Node info = document();
        EXPECT_EQ(info.value(u"noNamedEntries"), c.noNamedEntries);
        EXPECT_EQ(info.value(u"contextCode1"), std::to_string(c.code1));
        EXPECT_EQ(info.value(u"contextCode2"), std::to_string(c.code2));
        EXPECT_EQ(info.value(u"contextFlag"), c.flag ? "true" : "false");
        EXPECT_EQ(info.value(u"hasConfigurationPart"), c.hasPart);
        EXPECT_EQ(info.value(u"displayValue1"), c.display1);
        EXPECT_EQ(info.value(u"displayValue2"), c.display2);
        EXPECT_EQ(info.value(u"configurationMode"), "5");
        EXPECT_EQ(info.value(u"configurationValueA"), "7");
        EXPECT_EQ(info.value(u"configurationValueB"), "-9");
        EXPECT_EQ(info.value(u"applicationTitle"), "Sales") << "the title in the selector's language";
        EXPECT_EQ(info.child(u"metadataValue").value(u"bytes"), hex(value.bytes));
        EXPECT_EQ(info.child(u"metadataValue").value(u"number"), "77");
        EXPECT_EQ(info.value(u"configurationVersionCode"), "80320");
        EXPECT_EQ(info.value(u"compatibilityVersion"), "80318");
    }
}

TEST_F(ApplicationInfoTest, UpToCompatibility80306WeeksStartOnMonday) {
    registerService<host::IConfigurationProperties>(properties);
    login(u"WebClient");  // en_US: weeks start on Sunday
    const std::pair<std::int32_t, const char*> cases[] = {{80306, "1"}, {80307, "7"}, {80000, "1"}, {80319, "7"}};
    for (const auto& [compatibility, firstDay] : cases) {
        SCOPED_TRACE(compatibility);
        ON_CALL(properties, getCompatibilityVersion()).WillByDefault(Return(compatibility));
        EXPECT_EQ(document().child(u"localeFormats").child(u"weekInfo").value(u"firstDayOfWeek"), firstDay);
    }
}

TEST_F(ApplicationInfoTest, MobileClientsOfANewerSerializationVersionGetThePlatformVersion) {
    login(u"MobileClient");
    struct Case {
        bool mobile;
        std::optional<core::Version> version;  // none: the current version
        const char* platformVersion;
    } cases[] = {
        {true, core::Version(8, 3, 12, 737), ""},
        {true, core::Version(8, 3, 12, 738), "8.3.19.1229"},
        {true, core::Version(8, 2, 99, 9999), ""},
        {true, std::nullopt, "8.3.19.1229"},
        {false, core::Version(8, 3, 18, 1), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platformVersion);
        zorvcore::KeboSerializationContext versioned;
        if (c.version) versioned.setVersion(*c.version);
        parent = c.version ? &versioned : nullptr;
        LoginData data;
        data.mobileClient = c.mobile;
        EXPECT_EQ(document(data).value(u"platformVersion"), c.platformVersion);
    }
    parent = nullptr;
}

TEST_F(ApplicationInfoTest, FileModeFollowsTheConnectStringThenTheProcessProperty) {
    login(u"WebClient");
    auto* properties = processObject->queryService<core::IApplicationProperties>();
    ASSERT_TRUE(properties);
    struct Case {
        const char* connectString;  // null: no header
        const char* property;       // null: not set (only before the first case that sets it)
        const char* fileMode;
    } cases[] = {
        {nullptr, nullptr, "true"},
        {"File=\"/tmp/ib\";", nullptr, "true"},
        {"Srvr=\"\";Ref=\"ib\";", nullptr, "true"},
        {"Srvr=\"main\";Ref=\"ib\";", nullptr, "false"},
        {nullptr, "0", "false"},
        {nullptr, "1", "true"},
        {"File=\"/tmp/ib\";", "0", "true"},
        {"Srvr=\"main\";Ref=\"ib\";", "1", "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connectString ? c.connectString : "(no connect string)");
        if (c.property)
            properties->setProperty(u"PropIsIBFileMode", core::create_number_value(std::atoi(c.property)).get());
        std::vector<std::pair<std::string, std::string>> headers;
        if (c.connectString) headers.emplace_back("Ovra-ConnectString", c.connectString);
        EXPECT_EQ(document({}, headers).value(u"fileMode"), c.fileMode);
    }
}

TEST_F(ApplicationInfoTest, AUserCookieOfAnotherUserIsLoggedOnlyAtDebugLevel) {
    login(u"WebClient");
    std::mutex mutex;
    std::vector<core::LogRecord> records;
    core::RODE_LoggerBase::setSink([&](const core::LogRecord& record) {
        std::lock_guard lock(mutex);
        if (record.logger == "InfoBasePontrelServer") records.push_back(record);
    });
    struct Case {
        const char* cookie;  // null: no Cookie header
        core::LogLevel level;
        const char16_t* loggedUser;  // null: nothing logged
    } cases[] = {
        {nullptr, core::LogLevel::Debug, nullptr},
        {"_user_=Manager", core::LogLevel::Debug, nullptr},
        {"_user_=", core::LogLevel::Debug, nullptr},
        {"a=1; _user_=Clerk; _user_=Manager", core::LogLevel::Debug, u"Clerk"},
        {"_user_=manager", core::LogLevel::Debug, u"manager"},
        {"_user_=Clerk", core::LogLevel::Info, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cookie ? c.cookie : "(no cookie)");
        records.clear();
        core::RODE_LoggerBase::setLevel(c.level);
        std::vector<std::pair<std::string, std::string>> headers;
        if (c.cookie) headers.emplace_back("Cookie", c.cookie);
        document({}, headers);
        std::vector<core::LogRecord> replaced;
        for (const core::LogRecord& record : records)
            for (const auto& [key, value] : record.properties)
                if (key == u"Msg" && value == u"OpenID: User replaced") replaced.push_back(record);
        ASSERT_EQ(replaced.size(), c.loggedUser ? 1u : 0u);
        if (!c.loggedUser) continue;
        const core::LogRecord& record = replaced.front();
        EXPECT_EQ(record.level, core::LogLevel::Debug);
        const std::vector<std::pair<WString, WString>> expected = {
            {core::kRODE_LoggerFuncProp, u"acceptRequest_login"},
            {u"FirstUserName", c.loggedUser},
            {u"SecondUserName", u"Manager"},
            {u"Msg", u"OpenID: User replaced"},
        };
        EXPECT_EQ(record.properties, expected);
    }
    core::RODE_LoggerBase::setLevel(core::LogLevel::Info);
    core::RODE_LoggerBase::setSink({});
}

TEST_F(ApplicationInfoTest, TheResolverFillsTheBrowserTextCachesOnceAndLaterLoginsReadThem) {
    for (std::int32_t kind = 0; kind < host::kBrowserTextKinds; ++kind)
        ASSERT_TRUE(zorvcore::browserTextCache(kind).texts.empty()) << "the caches are filled only here";
    registerService<host::IAddInResolver>(resolver);
    std::vector<std::int32_t> asked;
    bool gives = false;
    ON_CALL(resolver, fillBrowserTexts(_, _)).WillByDefault([&](std::int32_t kind, host::BrowserTextCache& cache) {
        asked.push_back(kind);
        if (!gives) return;
        std::unique_lock lock(cache.lock);
        for (const char16_t* browser : {u"Chrome", u"Firefox", u"MSIE", u"Safari"})
            if (!(kind == 2 && WString(browser) == u"MSIE"))
                cache.texts[browser] = WString(browser) + u"/" + core::toWString(kind);
    });

    login(u"OvraQelC");
    document();
    EXPECT_TRUE(asked.empty()) << "only the web client's answer reads the caches";

    login(u"WebClient");
    document();
    document();
    EXPECT_EQ(asked, (std::vector<std::int32_t>{1, 0, 2, 3, 1, 0, 2, 3})) << "empty caches are asked for again";

    gives = true;
    asked.clear();
    const Node first = document();
    EXPECT_EQ(asked, (std::vector<std::int32_t>{1, 0, 2, 3}));
    const Node second = document();
    EXPECT_EQ(asked.size(), 4u) << "filled caches are read without the resolver";
    for (const Node* info : {&first, &second}) {
        EXPECT_EQ(info->value(u"chromeTextOfKind1"), "Chrome/1");
        EXPECT_EQ(info->value(u"safariTextOfKind1"), "Safari/1");
        EXPECT_EQ(info->value(u"firefoxTextOfKind0"), "Firefox/0");
        EXPECT_EQ(info->value(u"msieTextOfKind2"), "") << "a key the cache lacks";
        EXPECT_EQ(info->value(u"chromeTextOfKind2"), "Chrome/2");
        EXPECT_EQ(info->value(u"msieTextOfKind3"), "MSIE/3");
    }
}

TEST(BrowserTextCacheTest, LookupComparesKeysExactly) {
    host::BrowserTextCache cache;
    EXPECT_EQ(cache.texts.bucket_count() >= 8, true);
    cache.texts[u"Chrome"] = u"c";
    cache.texts[u"MSIE"] = u"m";
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"Chrome", u"c"}, {u"chrome", u""}, {u"Chrome ", u""}, {u"MSIE", u"m"}, {u"", u""}, {u"Safari", u""},
    };
    for (const auto& [key, text] : cases) EXPECT_EQ(zorvcore::lookupCachedString(cache, key), text);
    EXPECT_EQ(host::BrowserTextHash()(u"ab"), std::size_t(u'a' * 5 + u'b'));
    EXPECT_THROW(zorvcore::browserTextCache(4), core::IllegalArgumentException);
}

TEST_F(ApplicationInfoTest, AMissingRequiredObjectEndsTheCallWithIllegalState) {
    login(u"WebClient");
    NiceMock<MockMetadataService> noDescription;  // gives no configuration description
    ReplacingInfoBaseContext context(connection.get());
    useContext(&context);
    ON_CALL(rights, generalRightsCheck(_, _, _)).WillByDefault(Return(1));
    struct Case {
        const char* missing;
        std::function<void()> remove;
    } cases[] = {
        {"access rights", [&] { context.rights = nullptr; }},
        {"configuration manager", [&] { context.manager = nullptr; }},
        {"metadata service", [&] { context.metadata = nullptr; }},
        {"configuration description",
         [&] { context.metadata = ComPtr<host::IMetadataService>(&noDescription); }},
        {"call serializers", [&] { noCallSerializers = true; }},
        {"application-information service C",
         [&] {
             context.rights = ComPtr<host::IAccessRights>(&rights);
             revokePlatformClass(host::IApplicationInfoServiceC::clsid);
         }},
        {"language selector", [&] { revokePlatformClass(host::ILanguageSelector::clsid); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        context.rights.reset();
        context.manager.reset();
        context.metadata.reset();
        noCallSerializers = false;
        EXPECT_TRUE(document().find(u"infoBaseId")) << "complete before the object goes";
        c.remove();
        EXPECT_TRUE(raises<core::IllegalStateException>());
    }
}

}  // namespace
}  // namespace zorvtest
