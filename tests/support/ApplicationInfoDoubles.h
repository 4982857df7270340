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

#include "TestObjects.h"
#include "answers/ResponsePreparation.h"
#include "host/Application.h"
#include "host/ApplicationInfo.h"
#include "host/InfoBase.h"
#include "host/Login.h"

namespace zorvtest {

// Answers IInfoBaseContext by forwarding to `target`, and every other
// interface as the target does. A replacement that is set answers instead
// of the target (a null one answers null).
class ForwardingInfoBaseContext : public host::IInfoBaseContext {
public:
    explicit ForwardingInfoBaseContext(host::IInfoBaseContext* target) : target_(target) {}

    std::optional<ComPtr<host::IAccessRights>> rights;
    std::optional<ComPtr<host::IConfigurationManager>> manager;
    std::optional<ComPtr<host::IMetadataService>> metadata;
    std::optional<WString> applicationName;
    std::function<bool(host::ContextInfoRecord&)> contextInfo;

    Result queryInterface(const Guid& iid, void** out) override {
        if (!out) return core::kPointer;
        if (iid == IUnknown::iid || iid == host::IInfoBaseContext::iid) {
            *out = static_cast<host::IInfoBaseContext*>(this);
            return core::kOk;
        }
        return target_->queryInterface(iid, out);
    }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }

    Guid currentSeanceId() override { return target_->currentSeanceId(); }
    void attachSeance(const Guid& seanceId, bool flag, std::uint32_t reserved) override {
        target_->attachSeance(seanceId, flag, reserved);
    }
    void closeSeance() override { target_->closeSeance(); }
    ComPtr<host::ISettingsStorage> getSettingsStorage() override { return target_->getSettingsStorage(); }
    ComPtr<host::IRefreshStateSource> getRefreshStateSource() override { return target_->getRefreshStateSource(); }
    std::uint32_t getRequestState() override { return target_->getRequestState(); }
    void setRequestState(std::uint32_t state) override { target_->setRequestState(state); }
    ComPtr<host::IConfigurationManager> getConfigurationManager() override {
        return manager ? *manager : target_->getConfigurationManager();
    }
    ComPtr<core::IUnknown> getKeboSource() override { return target_->getKeboSource(); }
    WString getApplicationName() override { return applicationName ? *applicationName : target_->getApplicationName(); }
    WString getConnectString() override { return target_->getConnectString(); }
    Guid getInfoBaseId() override { return target_->getInfoBaseId(); }
    WString getInfoBaseName() override { return target_->getInfoBaseName(); }
    std::uint32_t getSeanceNumber() override { return target_->getSeanceNumber(); }
    void getLanguageSetting(WString& language) override { target_->getLanguageSetting(language); }
    bool getContextInfo(host::ContextInfoRecord& record) override {
        return contextInfo ? contextInfo(record) : target_->getContextInfo(record);
    }
    ComPtr<host::IAccessRights> getAccessRights() override { return rights ? *rights : target_->getAccessRights(); }
    ComPtr<host::IConfigurationObject> getConfigurationObject() override { return target_->getConfigurationObject(); }
    core::QelLocaleInfo getLocaleInfo() override { return target_->getLocaleInfo(); }
    ComPtr<host::IMetadataService> getMetadataService() override {
        return metadata ? *metadata : target_->getMetadataService();
    }

private:
    host::IInfoBaseContext* target_;
};

class MockAccessRights : public TestObject<host::IAccessRights> {
public:
    MOCK_METHOD(bool, hasRight, (core::IUnknown*, const Guid&, bool, const Guid&, std::uint32_t), (override));
    MOCK_METHOD(std::int32_t, generalRightsCheck, (std::uint32_t, const Guid&, std::uint32_t), (override));
};

class MockConfigurationManager : public TestObject<host::IConfigurationManager> {
public:
    MOCK_METHOD(host::ConfigurationVersion, getVersion, (), (override));
    MOCK_METHOD(bool, getFlagA, (), (override));
    MOCK_METHOD(bool, getFlagB, (), (override));
};

class MockConfigurationDescription : public TestObject<host::ICompatibilityHolder> {
public:
    MOCK_METHOD(std::uint32_t, getCompatibility, (), (override));
    MOCK_METHOD(std::int32_t, getMode, (), (override));
    MOCK_METHOD(std::int32_t, getValueA, (), (override));
    MOCK_METHOD(std::int32_t, getValueB, (), (override));
    MOCK_METHOD(ComPtr<core::IUnknown>, getTitle, (), (override));
    MOCK_METHOD(ComPtr<core::IUnknown>, getPart, (), (override));
};

class MockMetadataService : public TestObject<host::IMetadataService> {
public:
    MOCK_METHOD(ComPtr<host::ICompatibilityHolder>, getConfigurationDescription, (host::IConfigurationObject*),
                (override));
    MOCK_METHOD(host::StampValue, getValue, (), (override));
};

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

class MockApplicationInfoServiceC : public TestObject<host::IApplicationInfoServiceC> {
public:
    MOCK_METHOD(ComPtr<host::IApplicationInfoFlags>, getFlagsObject, (), (override));
};

class MockDisplayParamsService : public TestObject<host::IDisplayParamsService> {
public:
    MOCK_METHOD(void, setDisplayParams, (const host::DisplayParams&), (override));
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
    MOCK_METHOD(bool, resolveAddIn,
                (const WString&, const WString&, core::URL&, const WString&, WString&, std::int32_t&, std::int32_t,
                 const WString&),
                (override));
    MOCK_METHOD(void, fillBrowserTexts, (std::int32_t, host::BrowserTextCache&), (override));
};

}  // namespace zorvtest
