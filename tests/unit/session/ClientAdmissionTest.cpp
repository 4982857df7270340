// The client-admission rule after authentication: the application kind's
// right of the user, then the configuration's compatibility value read from
// its compatibility property; an exempt seance is not checked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "ApplicationInfoDoubles.h"
#include "DebugDoubles.h"
#include "errors/PontrelException.h"
#include "host/Login.h"
#include "module/SharedConstants.h"
#include "module/ZorvModule.h"
#include "session/ClientAdmission.h"

namespace {

using namespace zorvtest;
using zorvcore::checkClientAdmission;
using zorvcore::PontrelException;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

// Adds to the debug context the three questions the admission rule asks about the seance, so each
// test can answer them or forbid them.
class AdmissionContext : public MockDebugContext {
public:
    // An integer used as a flag: 0 has the seance checked, 1 exempts it.
    MOCK_METHOD(std::int32_t, isAdmissionExempt, (), (override));
    MOCK_METHOD(ComPtr<host::IAccessRights>, getAccessRights, (), (override));
    MOCK_METHOD(ComPtr<host::IConfigurationObject>, getConfigurationObject, (), (override));
};

class FixedCompatibility : public TestObject<host::ICompatibilityHolder> {
public:
    std::uint32_t getCompatibility() override { return value; }
    std::uint32_t value = 3;
};

// A configuration whose compatibility property is `property` (null: none).
class Configuration : public TestObject<host::IConfigurationObject> {
public:
    ComPtr<core::IUnknown> getRightsSubject() override { return ComPtr<core::IUnknown>(&subject); }
    ComPtr<core::IUnknown> getProperty(const Guid& id) override {
        // Answers only the compatibility property's id. A rule that asked for another property
        // would get null and admit the cases that have to be refused.
        return id == host::kCompatibilityPropertyId ? ComPtr<core::IUnknown>(property) : nullptr;
    }
    TestObject<core::IUnknown> subject;
    // Not owned: the test points it at a local object that lives through the same case.
    core::IUnknown* property = nullptr;
};

// The process's compatibility service: it answers otherwise than the
// property, so that the cases show which of the two the rule reads.
class ProcessCompatibility : public TestObject<host::ICompatibilityService> {
public:
    std::uint32_t getCompatibilityValue(core::IUnknown*) override { return value; }
    std::uint32_t value = 3;
};

TEST(ClientAdmissionTest, RightOfTheApplicationThenTheConfigurationsCompatibility) {
    TestProcess process;
    // Makes the test process the current one for this test, so the service registered below is the
    // one a lookup would find.
    ScopedProcess scope(&process);
    ProcessCompatibility service;
    process.addService(host::ICompatibilityService::iid, &service);

    // The ways the compatibility value can be present or absent: a holder, an object that is no
    // holder, no property, and no configuration at all.
    enum class Property { kHolder, kOtherObject, kNone, kNoConfiguration };
    struct Case {
        const char* name;
        const char16_t* application;
        // Three states: an empty optional stands for no rights object, while false stands for a
        // rights object that denies.
        std::optional<bool> holdsRight;  // none: the infobase has no rights object
        Property property;
        std::uint32_t compatibility;  // of the property
        std::uint32_t serviceValue;
        const char* refusal;  // the refusal's text key; null: admitted
    } const cases[] = {
        {"admitted", u"WebClient", true, Property::kHolder, 3, 3, nullptr},
        {"the web app's right is the web client's", u"WebApp", true, Property::kHolder, 3, 3, nullptr},
        {"no right", u"WebClient", false, Property::kHolder, 3, 3, "IDS_PROHIBITED_APPID"},
        {"no right, other letter case", u"webclient", false, Property::kHolder, 3, 3, "IDS_PROHIBITED_APPID"},
        {"no rights object", u"OvraQelC", std::nullopt, Property::kHolder, 3, 3, "IDS_PROHIBITED_APPID"},
        {"no right for an unknown application", u"Designer", false, Property::kHolder, 3, 3, nullptr},
        {"the right first", u"WebClient", false, Property::kHolder, 1, 1, "IDS_PROHIBITED_APPID"},
        {"compatibility 1", u"WebClient", true, Property::kHolder, 1, 3, "IDS_PROHIBITED_COMP81"},
        {"compatibility 0", u"WebClient", true, Property::kHolder, 0, 3, "IDS_PROHIBITED_COMP81"},
        {"compatibility 2", u"WebClient", true, Property::kHolder, 2, 1, nullptr},
        {"a property without the holder", u"WebClient", true, Property::kOtherObject, 0, 1, nullptr},
        {"no compatibility property", u"WebClient", true, Property::kNone, 0, 1, nullptr},
        {"no configuration", u"WebClient", true, Property::kNoConfiguration, 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NiceMock<AdmissionContext> context;
        NiceMock<MockAccessRights> rights;
        Configuration configuration;
        FixedCompatibility holder;
        TestObject<core::IUnknown> otherObject;
        holder.value = c.compatibility;
        service.value = c.serviceValue;
        if (c.property == Property::kHolder) configuration.property = static_cast<host::ICompatibilityHolder*>(&holder);
        if (c.property == Property::kOtherObject) configuration.property = &otherObject;
        ON_CALL(context, isAdmissionExempt()).WillByDefault(Return(0));
        ON_CALL(context, getApplicationName()).WillByDefault(Return(WString(c.application)));
        // Tests whether the optional holds a value, not the value itself, so a denied right still
        // gets a rights object that is asked.
        ON_CALL(context, getAccessRights()).WillByDefault([&] {
            return c.holdsRight ? ComPtr<host::IAccessRights>(&rights) : nullptr;
        });
        ON_CALL(context, getConfigurationObject()).WillByDefault([&] {
            return c.property == Property::kNoConfiguration ? nullptr
                                                            : ComPtr<host::IConfigurationObject>(&configuration);
        });
        // Matches only a question with exactly these last three arguments. Asked in another way,
        // the mock would answer its default, false, and the cases that should be admitted would
        // fail.
        ON_CALL(rights, hasRight(_, _, true, core::kNullGuid, 0))
            .WillByDefault([&](core::IUnknown* subject, const Guid& right, bool, const Guid&, std::uint32_t) {
                EXPECT_EQ(right, *zorvcore::applicationRightId(c.application));
                // The right is asked of the configuration's own subject, or of null when there is
                // no configuration; the question is asked in both cases.
                EXPECT_EQ(subject, c.property == Property::kNoConfiguration ? nullptr : &configuration.subject);
                return c.holdsRight.value_or(false);
            });
        // An application without a right of its own, such as Designer, is admitted without a
        // question, and without a rights object there is nobody to ask. In the other cases the
        // right is asked exactly once.
        const bool asksTheRight = c.holdsRight && zorvcore::applicationRightId(c.application);
        EXPECT_CALL(rights, hasRight(_, _, _, _, _)).Times(asksTheRight ? 1 : 0);
        try {
            EXPECT_TRUE(checkClientAdmission(&context));
            // Reached only when nothing was raised, so it fails the cases that name a refusal.
            EXPECT_EQ(c.refusal, nullptr) << "admitted";
        } catch (const PontrelException& e) {
            ASSERT_NE(c.refusal, nullptr) << e.description().toUtf8();
            // Checked first, because a text that failed to load would be empty, and the comparison
            // below could then pass with two empty strings.
            ASSERT_FALSE(zorvcore::loadModuleString(c.refusal).empty());
            EXPECT_EQ(e.getStatus(), PontrelException::kPreconditionFailed);
            EXPECT_EQ(e.description(), zorvcore::loadModuleString(c.refusal));
        }
    }
}

// The exemption is decided before anything else is read: neither the rights nor the configuration
// may be touched. The answer is false, which sets a seance that was not checked apart from one
// that was checked and admitted, where it is true.
TEST(ClientAdmissionTest, AnExemptSeanceIsNotChecked) {
    NiceMock<AdmissionContext> context;
    EXPECT_CALL(context, isAdmissionExempt()).WillOnce(Return(1));
    EXPECT_CALL(context, getAccessRights()).Times(0);
    EXPECT_CALL(context, getConfigurationObject()).Times(0);
    EXPECT_FALSE(checkClientAdmission(&context));
}

TEST(ClientAdmissionTest, RightsOfTheApplicationKinds) {
    using namespace zorvcore::clientrights;
    // WebApp shares the web client's right, and letter case does not matter, as MOBILECLIENT
    // shows. An unknown or empty name has no right and gives null.
    const std::pair<const char16_t*, const Guid*> kinds[] = {
        {u"OvraQel", &kThickClient},
        {u"OvraQelC", &kThinClient},
        {u"WebClient", &kWebClient},
        {u"WebApp", &kWebClient},
        {u"MobileClient", &kMobileClient},
        {u"AnalyticsSystemClient", &kAnalyticsClient},
        {u"MOBILECLIENT", &kMobileClient},
        {u"Designer", nullptr},
        {u"", nullptr},
    };
    for (const auto& [name, right] : kinds) {
        const Guid* found = zorvcore::applicationRightId(name);
        // Both have to be null or neither, which is asserted before the pointers are followed
        // below.
        ASSERT_EQ(found != nullptr, right != nullptr) << WString(name).toUtf8();
        if (right) {
            EXPECT_EQ(*found, *right) << WString(name).toUtf8();
        }
    }
}

}  // namespace
