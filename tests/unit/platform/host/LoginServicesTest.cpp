// The small services a login calls: cookies, the user-agent description,
// the configuration's compatibility value, client objects, whether a
// client's seances keep its user agent, and the services the demo platform
// does not have.
#include <gtest/gtest.h>

#include "HostProcess.h"
#include "PlatformServices.h"
#include "components/Backend.h"
#include "core/Exception.h"
#include "core/Logger.h"
#include "core/Value.h"
#include "coreqx/Counted.h"
#include "host/Login.h"

namespace {

using core::ComPtr;
using core::Guid;
using core::WString;

// Checks the small services a login uses by calling them through a HostProcess and comparing their
// answers with fixed texts and values. gtest builds a new fixture for each test, so no test sees
// another's process. SetUp registers the platform services first, and the tests then reach them in
// two ways: createObject with a class id for cookies, client objects and connection contexts, and
// queryService for the others. The compatibility test supplies its own configuration objects,
// defined just above it.
class LoginServicesTest : public ::testing::Test {
protected:
    void SetUp() override { process.registerPlatformServices(); }

    // Sets name and value, then the defaults, then the path, so a given path is the one the header
    // shows. A null path skips setPath altogether. An exception from any step passes through to
    // the caller, which the refused cases rely on.
    WString cookieText(const WString& name, const WString& value, bool defaults, const WString* path) {
        const auto cookie = process.createObject<host::ICookie>(host::ICookie::clsid);
        EXPECT_TRUE(cookie);
        cookie->setNameValue(name, value);
        if (defaults) cookie->applyDefaults();
        if (path) cookie->setPath(*path);
        WString text;
        cookie->getHeaderText(text);
        return text;
    }

    host::HostProcess process;
};

TEST_F(LoginServicesTest, ACookieIsWrittenAsASetCookieHeader) {
    const WString root = u"/", base = u"/demo/ru_RU";
    const Guid seance = core::guid("6E7D3A21-0C4B-4F58-9A6E-2B1D8C7F5E03");
    EXPECT_EQ(cookieText(u"zorv_ans_session", core::to_string(seance), true, &root),
              u"zorv_ans_session=" + core::to_string(seance) + u"; Path=/; HttpOnly; SameSite=Lax");
    // With neither defaults nor a path, the header is the bare pair with no attributes.
    EXPECT_EQ(cookieText(u"a", u"b", false, nullptr), u"a=b");
    // An empty value is accepted, unlike the empty name in the first refused case.
    EXPECT_EQ(cookieText(u"a", u"", true, &base), u"a=; Path=/demo/ru_RU; HttpOnly; SameSite=Lax");

    // Each pair holds a character that would change how the header is read: "v; Path=/x" would add
    // an attribute, and the line break in "v\r\nX-A: 1" would start another header line. Blanks,
    // tabs, commas, quotes and letters beyond ASCII are refused as well.
    const std::pair<WString, WString> refused[] = {
        {u"", u"v"},          {u"a;b", u"v"},      {u"a,b", u"v"},      {u"a b", u"v"},  {u"a=b", u"v"},
        {u"a\r", u"v"},       {u"n", u"v; Path=/x"}, {u"n", u"v,w"},     {u"n", u"v w"},  {u"n", u"v\r\nX-A: 1"},
        {u"n", u"v\t"},       {u"n", u"\u00e9"},   {u"n", u"\"v\""},
    };
    for (const auto& [name, value] : refused) {
        SCOPED_TRACE(name.toUtf8() + "=" + value.toUtf8());
        EXPECT_THROW(cookieText(name, value, true, &root), core::IllegalArgumentException);
    }
    // The path is checked like the name and value, since its semicolon would otherwise begin a
    // Domain attribute.
    const WString badPath = u"/x; Domain=evil";
    EXPECT_THROW(cookieText(u"n", u"v", true, &badPath), core::IllegalArgumentException);
    // Asking for the text before setNameValue is an error of state, not of argument, hence the
    // other exception type.
    const auto unnamed = process.createObject<host::ICookie>(host::ICookie::clsid);
    WString text;
    EXPECT_THROW(unnamed->getHeaderText(text), core::IllegalStateException);
}

TEST_F(LoginServicesTest, AUserAgentIsDescribedShortly) {
    auto* service = process.queryService<host::IUserAgentInfoService>();
    ASSERT_NE(service, nullptr);
    // Browser names overlap: the Edge and Opera texts also contain Chrome and Safari, and the
    // Chrome text contains Safari, so the more specific name has to win. A text that names no
    // known browser is returned itself, without control characters and cut to 200 UTF-16 units.
    // The last case has 199 letters and a two-unit character, so a plain cut at 200 would keep
    // half of it.
    const std::pair<WString, WString> cases[] = {
        {u"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
         u"browser Chrome"},
        {u"Mozilla/5.0 (Windows NT 10.0) AppleWebKit/537.36 Chrome/120.0 Safari/537.36 Edg/120.0.2210.91",
         u"browser Edge"},
        {u"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0", u"browser Firefox"},
        {u"Mozilla/5.0 (Macintosh) AppleWebKit/605.1.15 Version/17.1 Safari/605.1.15", u"browser Safari"},
        {u"Mozilla/5.0 AppleWebKit/537.36 Chrome/120.0 Safari/537.36 OPR/105.0", u"browser Opera"},
        {u"MobileClient/8.3.19 (Android)", u"MobileClient/8.3.19 (Android)"},
        {u"curl/8.0\r\nX-Injected: 1\x01", u"curl/8.0X-Injected: 1"},
        {u"", u""},
        {WString(300, u'x'), WString(200, u'x')},
        {WString(199, u'x') + u"\U0001F600", WString(199, u'x')},  // no half of a pair is left
    };
    for (const auto& [userAgent, expected] : cases) {
        SCOPED_TRACE(userAgent.toUtf8());
        // The old content must be replaced even when the user agent is empty, where the expected
        // answer is empty too.
        WString description = u"left over";
        service->describeUserAgent(description, userAgent, 80319);
        EXPECT_EQ(description, expected);
    }
}

TEST_F(LoginServicesTest, AnErrorRecordOfASessionIsAWarningWithTheNameCut) {
    std::vector<core::LogRecord> records;
    // The sink is set for the whole logger and holds a reference to the local records, so it must
    // be taken out before this test returns.
    core::RODE_LoggerBase::setSink([&](const core::LogRecord& r) { records.push_back(r); });
    const Guid session = core::guid("0D4B5E1A-93C2-4F7E-8A61-2B5C7D9E0F13");
    process.queryService<host::IUserAgentInfoService>()->logError(5, 210, "forms.cpp", session,
                                                                  core::NString(std::string(500, 'n')));
    // Done ahead of the checks because a failing ASSERT leaves the test at once and would leave
    // the sink pointing at a destroyed vector.
    core::RODE_LoggerBase::setSink({});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, core::LogLevel::Warning);
    EXPECT_EQ(records[0].line, 210);
    EXPECT_EQ(records[0].file, "forms.cpp");
    // An ASSERT, since the lines below index the three properties.
    ASSERT_EQ(records[0].properties.size(), 3u);
    EXPECT_EQ(records[0].properties[0].second, u"5");
    EXPECT_EQ(records[0].properties[1].second, core::to_string(session));
    // The name was given with 500 characters; 200 of them are kept.
    EXPECT_EQ(records[0].properties[2].second.size(), 200u);
}

// A compatibility holder that answers with the number it was built with.
class FixedCompatibility final : public core::Counted<host::ICompatibilityHolder> {
public:
    explicit FixedCompatibility(std::uint32_t value) : value_(value) {}
    std::uint32_t getCompatibility() override { return value_; }

private:
    std::uint32_t value_;
};

// A configuration whose single property is found under kCompatibilityPropertyId. Any other id gets
// null, so a service asking for the wrong property would fall back to its default and fail the
// test. A null property stands for a configuration that names no compatibility.
class Configuration final : public core::Counted<host::IConfigurationObject> {
public:
    explicit Configuration(ComPtr<core::IUnknown> property) : property_(std::move(property)) {}
    ComPtr<core::IUnknown> getRightsSubject() override { return nullptr; }
    ComPtr<core::IUnknown> getProperty(const Guid& id) override {
        return id == host::kCompatibilityPropertyId ? property_ : nullptr;
    }

private:
    ComPtr<core::IUnknown> property_;
};

TEST_F(LoginServicesTest, TheCompatibilityValueIsTheConfigurationsProperty) {
    auto* service = process.queryService<host::ICompatibilityService>();
    ASSERT_NE(service, nullptr);
    // The value 1 differs from the default 3 expected below, so it can come from nowhere but the
    // holder.
    const auto holder = core::makeObject<FixedCompatibility, host::ICompatibilityHolder>(1u);
    const auto configuration = core::makeObject<Configuration, host::IConfigurationObject>(ComPtr<core::IUnknown>(holder.get()));
    EXPECT_EQ(service->getCompatibilityValue(configuration.get()), 1u);
    // The service also takes the holder itself, without a configuration around it.
    EXPECT_EQ(service->getCompatibilityValue(holder.get()), 1u);
    const auto without = core::makeObject<Configuration, host::IConfigurationObject>(nullptr);
    EXPECT_EQ(service->getCompatibilityValue(without.get()), 3u) << "a configuration that names none";
    EXPECT_EQ(service->getCompatibilityValue(nullptr), 3u);
}

TEST_F(LoginServicesTest, AClientObjectKeepsItsIdAndCanBeStored) {
    const auto clients = process.createObject<host::IClientParamsService>(host::IClientParamsService::clsid);
    ASSERT_TRUE(clients);
    // The null id is a valid input too: it gives a real client object that reports the null id.
    for (const Guid id : {core::create_UUID(), core::kNullGuid}) {
        ComPtr<core::IUnknown> object;
        clients->getClientObject(object, id);
        ASSERT_TRUE(core::query<host::IClientObject>(object.get()));
        EXPECT_EQ(core::query<host::IClientObjectIdentity>(object.get())->clientId(), id);

        const auto storable = core::query<core::IStorableValue>(object.get());
        ASSERT_TRUE(storable) << "a seance's data keeps it";
        // Rebuilds the object from its kind and serialized text alone, so the id has to survive
        // the text form.
        const ComPtr<core::IUnknown> read = core::read_stored_value(storable->storageKind(), storable->serialize());
        ASSERT_TRUE(core::query<host::IClientObject>(read.get()));
        EXPECT_EQ(core::query<host::IClientObjectIdentity>(read.get())->clientId(), id);
    }
    // A stored text that is no UUID gives null instead of an exception.
    EXPECT_FALSE(core::read_stored_value("clientObject", "not a uuid"));
}

TEST_F(LoginServicesTest, WebClientSeancesKeepTheUserAgent) {
    auto* streams = process.queryService<host::IStreamService>();
    ASSERT_NE(streams, nullptr);
    // Names are compared whole and in any case: "WEBAPP" matches, while "Web" and "WebClient "
    // with its trailing blank do not.
    for (const WString name : {u"WebClient", u"webclient", u"WebApp", u"WEBAPP"}) EXPECT_TRUE(streams->keepsUserAgent(name));
    for (const WString name : {u"ThinClient", u"MobileClient", u"", u"WebClient ", u"Web"})
        EXPECT_FALSE(streams->keepsUserAgent(name)) << name.toUtf8();
}

// What the demo platform does not offer answers as a platform without it.
TEST_F(LoginServicesTest, ServicesTheDemoPlatformLacksAreAbsent) {
    EXPECT_EQ(process.queryService<host::IDisplayParamsService>(), nullptr);
    EXPECT_EQ(process.queryService<host::IScreenWidthService>(), nullptr);

    // This service exists, unlike the two above; it is the password exchange that refuses, by
    // raising an exception.
    auto* environment = process.queryService<host::IRuntimeEnvironment>();
    ASSERT_NE(environment, nullptr);
    WString answer, password;
    std::uint32_t phase = 0;
    host::ContextInfoRecord userInfo;
    try {
        environment->exchangeSecuredPassword(answer, u"request", nullptr, true, phase, userInfo, password);
        // Without this line an exchange that returned normally would let the test pass unnoticed.
        ADD_FAILURE() << "the exchange answered";
    } catch (const backend::InfoBaseException& e) {
        EXPECT_EQ(e.code(), 7);
    }

    // The context object can be created, but looking up a name in it finds nothing.
    const auto connections = process.createObject<host::IConnectionContext>(host::IConnectionContext::clsid);
    ASSERT_TRUE(connections);
    EXPECT_FALSE(connections->findObject(u"SSPI_Require"));
}

}  // namespace
