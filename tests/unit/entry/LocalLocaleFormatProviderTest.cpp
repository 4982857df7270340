// The regional settings of a new connection applied to the process it was
// opened in, and what the connection is handed to on the way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "ApplicationInfoDoubles.h"
#include "PlatformServices.h"
#include "RoadFixture.h"
#include "core/Process.h"
#include "entry/LocalLocaleFormatProvider.h"
#include "host/LocalInfoBase.h"

using namespace zorvcore;
using namespace zorvtest;
using ::testing::_;
using ::testing::Return;

namespace {

// Wraps a plain number in an object, since the configuration hands out its properties as interface
// pointers.
class CompatibilityProperty : public CountedObject<host::ICompatibilityHolder> {
public:
    explicit CompatibilityProperty(std::uint32_t value) : value_(value) {}
    std::uint32_t getCompatibility() override { return value_; }

private:
    std::uint32_t value_;
};

// A configuration that knows a single property, the compatibility one, and answers null for any
// other id. The number is read when the property is asked for, so a test can set value at any time
// before that.
class Configuration : public TestObject<host::IConfigurationObject, host::IConfigurationPropertiesSource> {
public:
    ComPtr<core::IUnknown> getRightsSubject() override { return nullptr; }
    ComPtr<core::IUnknown> getProperty(const Guid& propertyId) override {
        if (propertyId != host::kCompatibilityPropertyId) return nullptr;
        return ComPtr<core::IUnknown>(core::makeObject<CompatibilityProperty, host::ICompatibilityHolder>(value).get());
    }
    std::uint32_t value = 2;
};

// A connection with the regional settings and configuration the test gives it.
class RegionalConnection : public InfoBaseContextStub {
public:
    // The configuration is a member of the connection, so the pointer given out is good only while
    // the connection exists.
    ComPtr<host::IConfigurationObject> getConfigurationObject() override {
        return ComPtr<host::IConfigurationObject>(&configuration);
    }
    // Without settings the result is false and the caller's structure is left as it was.
    bool getRegionalSettings(host::RegionalSettings& settings) override {
        if (regional) settings = *regional;
        return regional.has_value();
    }
    std::optional<host::RegionalSettings> regional;
    Configuration configuration;
};

// The separators, patterns and words are the same whatever the locale, so a test can tell formats
// taken from these settings from ones derived from the locale.
host::RegionalSettings regionalSettings(const char16_t* locale, std::int32_t firstDay, bool formatsFollowLocale) {
    host::RegionalSettings settings;
    settings.locale = core::Locale(locale);
    settings.firstDayOfWeek = firstDay;
    settings.formatsFollowLocale = formatsFollowLocale;
    settings.numericFormat = {core::Locale(locale), u",", u"'", 3};
    settings.dateFormat = {u"dd.MM.yyyy", u"HH:mm:ss"};
    settings.boolFormat = {u"Nein", u"Ja"};
    return settings;
}

class LocaleProviderTest : public RoadFixture {
protected:
    void SetUp() override {
        RoadFixture::SetUp();
        // The base fixture may already have caused recorded calls. Clearing them here lets a test
        // compare the whole list with what it did itself.
        log().clearRecordedCalls();
        process.initialize();
    }
    // Undone in the reverse order of SetUp: the process ends before the services it was started
    // with.
    void TearDown() override {
        process.term();
        RoadFixture::TearDown();
    }
    host::IPlatformCallReports& log() { return *processObject->queryService<host::IPlatformCallReports>(); }
    // Runs a new provider on the connection and reads the values back from the current process. In
    // the table test that is the process started for the case, not the member of this fixture.
    core::ProcessSettings::Values applied(RegionalConnection& connection) {
        LocalLocaleFormatProvider provider;
        provider.applyConnectionLocale(&connection);
        return core::current_process_data()->settings().values();
    }

    ::testing::NiceMock<MockConfigurationProperties> properties;
    // Declared before the process, which is given its address and so must be destroyed first.
    core::RODE_Module module{nullptr, "test", "1", nullptr, nullptr};
    core::Process process{6, &module};
};

}  // namespace

// Versions 80306 and 80307 lie on the two sides of a limit. With the same settings, first day 7
// arrives at 80307 but stays 1 at 80306. Own formats are taken over only in the case whose formats
// do not follow the locale.
TEST_F(LocaleProviderTest, RegionalSettingsCompatibilityAndModeBecomeTheProcesss) {
    struct Case {
        const char* name;
        std::optional<host::RegionalSettings> regional;
        // None: the platform's own service, 8.3.4 for a connection without a configuration.
        std::optional<std::int32_t> compatibilityVersion;
        std::uint32_t propertyValue;
        const char16_t* locale;
        std::int32_t firstDay;
        bool formats;
        std::optional<std::int32_t> mode;
    } cases[] = {
        {"the platform's own properties", regionalSettings(u"en_US", 7, true), std::nullopt, 3, u"en_US", 1, false,
         std::nullopt},
        {"the locale's formats", regionalSettings(u"en_US", 7, true), 80307, 3, u"en_US", 7, false, std::nullopt},
        {"formats of their own, mode 0", regionalSettings(u"de_CH", 3, false), 80307, 0, u"de_CH", 3, true, 0},
        {"compatibility below 80307", regionalSettings(u"en_US", 7, true), 80306, 1, u"en_US", 1, false, 1},
        {"no regional settings", std::nullopt, 80306, 2, u"", 1, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegionalConnection connection;  // outlives the process, which holds it as its current connection
        // A new process for each case, so that no value set by one case can pass for the result of
        // the next.
        core::Process fresh(6, &module);
        fresh.initialize();
        // Nothing in the loop withdraws the registered service, so the case without a version has
        // to stay first in the table; placed later, it would find the mock instead of the
        // platform's service.
        if (c.compatibilityVersion) {
            processObject->registerService(host::IConfigurationProperties::iid, &properties);
            ON_CALL(properties, getCompatibilityVersion()).WillByDefault(Return(*c.compatibilityVersion));
        }
        connection.regional = c.regional;
        connection.configuration.value = c.propertyValue;
        const core::ProcessSettings::Values values = applied(connection);
        EXPECT_EQ(values.locale.name(), c.locale);
        EXPECT_EQ(values.firstDayOfWeek, c.firstDay);
        EXPECT_EQ(values.numericFormat.has_value(), c.formats);
        EXPECT_EQ(values.dateFormat.has_value(), c.formats);
        EXPECT_EQ(values.boolFormat.has_value(), c.formats);
        // The optionals may be read only where formats are expected; in the other cases they are
        // empty.
        if (c.formats) {
            EXPECT_EQ(values.numericFormat->decimalSeparator, u",");
            EXPECT_EQ(values.dateFormat->datePattern, u"dd.MM.yyyy");
            EXPECT_EQ(values.boolFormat->trueText, u"Ja");
        }
        // Property values 0 and 1 become the mode of the same number, while 2 and 3 leave it
        // unset.
        EXPECT_EQ(values.compatibilityMode, c.mode);
        fresh.term();
    }
}

// Covers the hand-over and not the values: the configuration goes to the properties service, the
// connection becomes the current one, and two further objects are each given the connection,
// registered and released, in that order.
TEST_F(LocaleProviderTest, TheConnectionBecomesCurrentAndIsHandedToThePlatformsServices) {
    processObject->registerService(host::IConfigurationProperties::iid, &properties);
    RegionalConnection connection;
    // The configuration implements two interfaces, so the cast picks the one whose pointer the
    // service is to receive. The expectation has to be set before the provider runs.
    EXPECT_CALL(properties, setConfiguration(nullptr, static_cast<host::IConfigurationPropertiesSource*>(
                                                           &connection.configuration)))
        .Times(1);
    applied(connection);
    auto* environment = processObject->queryService<host::IRuntimeEnvironment>();
    EXPECT_EQ(environment->getCurrentInfoBaseContext().get(), &connection) << "the current connection of the process";
    EXPECT_EQ(log().recordedCalls(), (std::vector<std::string>{
                                         "currentConnection set",
                                         "firstConnectionObject connection set",
                                         "firstConnectionObjectRegistry object registered",
                                         "firstConnectionObject released",
                                         "secondConnectionObject connection set",
                                         "secondConnectionObjectRegistry object registered",
                                         "secondConnectionObject released",
                                     }));
    // The connection is a local of this test and the environment would otherwise still point to it
    // during TearDown. It is cleared after the comparison, so the call does not appear in the
    // expected list.
    environment->setCurrentConnection(nullptr);
}
