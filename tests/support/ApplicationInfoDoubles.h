// Doubles for the application information answer of a login: an infobase
// context that forwards to a real one except for the parts a test replaces,
// and GoogleMock doubles of the rights, the configuration manager, the
// metadata and configuration description, the application-information
// services, the display values, the configuration's properties and the
// add-in resolver.
#pragma once
#include <gmock/gmock.h>

#include <functional>
#include <optional>

#include "ForwardingInfoBaseContext.h"
#include "TestObjects.h"
#include "answers/ResponsePreparation.h"
#include "host/Application.h"
#include "host/ApplicationInfo.h"
#include "host/InfoBase.h"
#include "host/Login.h"

namespace zorvtest {

// An infobase context that forwards to `target`; a replacement that is set
// answers instead of the target (a null one answers null).
class ReplacingInfoBaseContext : public ForwardingInfoBaseContext {
public:
    using ForwardingInfoBaseContext::ForwardingInfoBaseContext;

    // Each optional holds two separate facts: whether the test replaces the part, and with what. A
    // bare pointer could not tell a null replacement from no replacement at all.
    std::optional<ComPtr<host::IAccessRights>> rights;
    std::optional<ComPtr<host::IConfigurationManager>> manager;
    std::optional<ComPtr<host::IMetadataService>> metadata;
    // Being set decides, not the content, so a set but empty name is answered as empty and the
    // target is not asked.
    std::optional<WString> applicationName;
    // Left empty, the call goes to the target. When set, the function receives the caller's record
    // itself and its result is returned unchanged.
    std::function<bool(host::ContextInfoRecord&)> contextInfo;

    // The stored pointer is copied out, so the replacement stays in place and repeated calls
    // answer the same object.
    ComPtr<host::IConfigurationManager> getConfigurationManager() override {
        return manager ? *manager : inner->getConfigurationManager();
    }
    WString getApplicationName() override { return applicationName ? *applicationName : inner->getApplicationName(); }
    // The target is not asked first when a function is set, so the record then holds only what the
    // caller and that function put there.
    bool getContextInfo(host::ContextInfoRecord& record) override {
        return contextInfo ? contextInfo(record) : inner->getContextInfo(record);
    }
    ComPtr<host::IAccessRights> getAccessRights() override { return rights ? *rights : inner->getAccessRights(); }
    ComPtr<host::IMetadataService> getMetadataService() override {
        return metadata ? *metadata : inner->getMetadataService();
    }
};

// No default actions are set here, so without an ON_CALL or EXPECT_CALL hasRight answers false and
// generalRightsCheck 0. A test that needs a right must grant it.
class MockAccessRights : public TestObject<host::IAccessRights> {
public:
    // Matchers go by position: the two Guids are arguments 1 and 3, counted from 0, with the bool
    // between them.
    MOCK_METHOD(bool, hasRight, (core::IUnknown*, const Guid&, bool, const Guid&, std::uint32_t), (override));
    MOCK_METHOD(std::int32_t, generalRightsCheck, (std::uint32_t, const Guid&, std::uint32_t), (override));
};

class MockConfigurationManager : public TestObject<host::IConfigurationManager> {
public:
    MOCK_METHOD(host::ConfigurationVersion, getVersion, (), (override));
    MOCK_METHOD(bool, getFlagA, (), (override));
    MOCK_METHOD(bool, getFlagB, (), (override));
};

// Unless the test sets an action, the numbers come back as 0 and the two objects as
// default-constructed pointers.
class MockConfigurationDescription : public TestObject<host::ICompatibilityHolder> {
public:
    MOCK_METHOD(std::uint32_t, getCompatibility, (), (override));
    MOCK_METHOD(std::int32_t, getMode, (), (override));
    MOCK_METHOD(std::int32_t, getValueA, (), (override));
    MOCK_METHOD(std::int32_t, getValueB, (), (override));
    MOCK_METHOD(ComPtr<core::IUnknown>, getTitle, (), (override));
    MOCK_METHOD(ComPtr<core::IUnknown>, getPart, (), (override));
};

// The description is asked for with a configuration object, so an expectation can match on which
// one was passed.
class MockMetadataService : public TestObject<host::IMetadataService> {
public:
    MOCK_METHOD(ComPtr<host::ICompatibilityHolder>, getConfigurationDescription, (host::IConfigurationObject*),
                (override));
    MOCK_METHOD(host::StampValue, getValue, (), (override));
};

// A plain fake with no expectations: it answers the current `text`, which a test may change
// between calls.
class FakeLocalText : public TestObject<host::ILocalText> {
public:
    core::LocalWString getLocalText() override { return text; }
    core::LocalWString text;
};

class MockObjectLookup : public TestObject<host::IObjectLookup> {
public:
    MOCK_METHOD(ComPtr<core::IUnknown>, lookup, (), (override));
};

class MockApplicationInfoServiceA : public TestObject<host::IApplicationInfoServiceA> {
public:
    MOCK_METHOD(bool, query, (), (override));
};

class MockApplicationInfoFlags : public TestObject<host::IApplicationInfoFlags> {
public:
    MOCK_METHOD(bool, getFlag1, (), (override));
    MOCK_METHOD(bool, getFlag2, (), (override));
};

// Nothing links this to MockApplicationInfoFlags; the test must make getFlagsObject return the
// flags double it prepared.
class MockApplicationInfoServiceC : public TestObject<host::IApplicationInfoServiceC> {
public:
    MOCK_METHOD(ComPtr<host::IApplicationInfoFlags>, getFlagsObject, (), (override));
};

class MockDisplayParamsService : public TestObject<host::IDisplayParamsService> {
public:
    MOCK_METHOD(void, setDisplayParams, (const host::DisplayParams&), (override));
    // Both values are output references. An action that only returns true leaves the caller's
    // variables as they were, so SetArgReferee<0> and <1> are needed too.
    MOCK_METHOD(bool, getDisplayValues, (std::int32_t&, std::int32_t&), (override));
};

class MockConfigurationProperties : public TestObject<host::IConfigurationProperties> {
public:
    MOCK_METHOD(std::int32_t, getVersionCode, (), (override));
    MOCK_METHOD(std::int32_t, getCompatibilityVersion, (), (override));
    MOCK_METHOD(void, setConfiguration, (core::IUnknown*, core::IUnknown*), (override));
};

class MockAddInResolver : public TestObject<host::IAddInResolver> {
public:
    // The outputs are arguments 2 (the URL), 4 (a string) and 5 (a number), counted from 0; an
    // action has to fill them besides returning its result.
    MOCK_METHOD(bool, resolveAddIn,
                (const WString&, const WString&, core::URL&, const WString&, WString&, std::int32_t&, std::int32_t,
                 const WString&),
                (override));
    MOCK_METHOD(void, fillBrowserTexts, (std::int32_t, host::BrowserTextCache&), (override));
};

}  // namespace zorvtest
