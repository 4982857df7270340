// An infobase context that forwards every operation to another (the real
// connection of a road fixture), for tests that stand in a few of them:
// derive, override those, and set `inner`. Interfaces beyond the context's
// own are the inner context's.
#pragma once
#include <vector>

#include "TestObjects.h"
#include "host/InfoBase.h"

namespace zorvtest {

// Hands each infobase context call to the object behind `inner` and returns its result, so a
// derived class changes just the operations it overrides. An override is seen by callers that hold
// this object; calls the inner context makes on itself do not come back here. The one method that
// decides anything is `queryInterface`, which keeps the context's identity on this object and
// leaves other interfaces to `inner`. The forwarders use `inner` without a null check, so it must
// be set before the first of them is called.
class ForwardingInfoBaseContext : public TestObject<host::IInfoBaseContext> {
public:
    using Guid = core::Guid;
    // The target may be left null at construction, because a fixture member is built before its
    // connection exists. FileServersFixture builds its derived context from the parts registry
    // alone and assigns `inner` in SetUp, after the seance has started.
    explicit ForwardingInfoBaseContext(host::IInfoBaseContext* target = nullptr) : inner(target) {}
    Result queryInterface(const Guid& iid, void** out) override {
        // These two must be answered here. If they went to `inner`, a caller asking for the
        // context interface would get the real context and pass by the overrides of the derived
        // class.
        if (iid == host::IInfoBaseContext::iid || iid == core::IUnknown::iid) return TestObject::queryInterface(iid, out);
        // An interface obtained this way belongs to the inner object, so calls made through it do
        // not reach the overrides here. The result code and `out` are passed back as the inner
        // context left them, and `inner` must already be set.
        return inner->queryInterface(iid, out);
    }
    Guid currentSeanceId() override { return inner->currentSeanceId(); }
    void attachSeance(const Guid& seanceId, bool flag, std::uint32_t reserved) override { inner->attachSeance(seanceId, flag, reserved); }
    void closeSeance() override { inner->closeSeance(); }
    ComPtr<host::ISettingsStorage> getSettingsStorage() override { return inner->getSettingsStorage(); }
    ComPtr<host::IRefreshStateSource> getRefreshStateSource() override { return inner->getRefreshStateSource(); }
    std::uint32_t getRequestState() override { return inner->getRequestState(); }
    void setRequestState(std::uint32_t state) override { inner->setRequestState(state); }
    ComPtr<host::IConfigurationManager> getConfigurationManager() override { return inner->getConfigurationManager(); }
    ComPtr<core::IUnknown> getKeboSource() override { return inner->getKeboSource(); }
    // PartsContext in FileServersFixture overrides this one to hand out its own registry, while
    // its other operations still reach the connection. It shows the pattern for a derived context.
    ComPtr<core::IUnknown> getContextObjectRegistry() override { return inner->getContextObjectRegistry(); }
    // The caller's `file` record goes to `inner` by reference, so it is filled there and nothing
    // is copied back. An override that returns its own file has to fill the record itself as well
    // as choose the return value. `queryCatalog` works the same way with its page.
    bool openInfoBaseFile(std::u16string_view resource, const std::vector<WString>& segments,
                          host::InfoBaseFile& file) override {
        return inner->openInfoBaseFile(resource, segments, file);
    }
    bool queryCatalog(const host::CatalogQuery& query, host::CatalogPage& page) override {
        return inner->queryCatalog(query, page);
    }
    WString getApplicationName() override { return inner->getApplicationName(); }
    bool isDebuggingAllowed() override { return inner->isDebuggingAllowed(); }
    WString getConnectString() override { return inner->getConnectString(); }
    Guid getInfoBaseId() override { return inner->getInfoBaseId(); }
    WString getInfoBaseName() override { return inner->getInfoBaseName(); }
    std::uint32_t getSeanceNumber() override { return inner->getSeanceNumber(); }
    ComPtr<core::IUnknown> getDebugAttachmentHost() override { return inner->getDebugAttachmentHost(); }
    void applyZoneAndSafeSession(const WString& zone, const WString& safeSession) override { inner->applyZoneAndSafeSession(zone, safeSession); }
    std::vector<WString> getUserNames() override { return inner->getUserNames(); }
    void getAuthSettings(host::AuthSettingsInfo& info) override { inner->getAuthSettings(info); }
    void clearSeancePool(const core::NString& ticket) override { inner->clearSeancePool(ticket); }
    void getLanguageSetting(WString& language) override { inner->getLanguageSetting(language); }
    bool getContextInfo(host::ContextInfoRecord& record) override { return inner->getContextInfo(record); }
    void refreshReusableValues(std::uint32_t kind) override { inner->refreshReusableValues(kind); }
    // The `debugSettings` pointer is passed on unchecked, so a null one arrives at the inner
    // context as null.
    void openSeance(ComPtr<core::IUnknown>& result, const host::SeanceRequest& request, const host::WStringPair& locale, const host::SeanceIdentity& identity, const host::SeanceDebugSettings* debugSettings, std::uint32_t flagsA, std::uint32_t flagsB, const Guid& reserved) override { inner->openSeance(result, request, locale, identity, debugSettings, flagsA, flagsB, reserved); }
    void authenticateUser(const WString& user, const WString& password, WString& message, bool trmes) override { inner->authenticateUser(user, password, message, trmes); }
    std::int32_t isAdmissionExempt() override { return inner->isAdmissionExempt(); }
    void completeSeanceStart(std::uint32_t flags) override { inner->completeSeanceStart(flags); }
    ComPtr<host::IAccessRights> getAccessRights() override { return inner->getAccessRights(); }
    ComPtr<host::IConfigurationObject> getConfigurationObject() override { return inner->getConfigurationObject(); }
    bool checkCredentials(const WString& user, const WString& password, host::ContextInfoRecord& userInfo) override { return inner->checkCredentials(user, password, userInfo); }
    void setPrivilegedMode() override { inner->setPrivilegedMode(); }
    void confirmAuthentication() override { inner->confirmAuthentication(); }
    void authenticateBySessionId(const Guid& sessionId, WString& message) override { inner->authenticateBySessionId(sessionId, message); }
    void setSeanceLifetime(std::uint32_t lifetime, std::uint32_t reserved) override { inner->setSeanceLifetime(lifetime, reserved); }
    core::QelLocaleInfo getLocaleInfo() override { return inner->getLocaleInfo(); }
    ComPtr<host::IMetadataService> getMetadataService() override { return inner->getMetadataService(); }
    bool getRegionalSettings(host::RegionalSettings& settings) override { return inner->getRegionalSettings(settings); }
    void getClientApplicationName(WString& name) override { inner->getClientApplicationName(name); }
    ComPtr<core::IUnknown> findCompiledModule(const Guid& key) override { return inner->findCompiledModule(key); }
    ComPtr<core::IUnknown> getModuleBuilder() override { return inner->getModuleBuilder(); }
    ComPtr<core::IUnknown> getMetadataRoot() override { return inner->getMetadataRoot(); }
    WString getSessionLocale() override { return inner->getSessionLocale(); }
    Guid getInfoBaseSessionId() override { return inner->getInfoBaseSessionId(); }
    ComPtr<core::IUnknown> getCommandInterface() override { return inner->getCommandInterface(); }
    ComPtr<core::IUnknown> getInterfaceState() override { return inner->getInterfaceState(); }
    ComPtr<core::IUnknown> getOwnerModules() override { return inner->getOwnerModules(); }

    // A plain pointer that this class neither retains nor releases, so whoever sets it keeps the
    // target alive while calls can arrive. It is read anew at each call, which makes a change of
    // target take effect from the next call on.
    host::IInfoBaseContext* inner = nullptr;
};

}  // namespace zorvtest
