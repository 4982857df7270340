// The file infobase as a component of the host process: the process services
// it publishes (each found by interface id, made on the first lookup; among
// them the settings its logins are throttled by, the metadata views, the
// module lookup and the client support) and the
// entry that registers and revokes their classes.
#include "backend/BackendModule.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "FileInfoBase.h"
#include "ClientSupport.h"
#include "FileInfoBaseConnection.h"
#include "MetadataObjectLocator.h"
#include "MetadataViewService.h"
#include "ModuleLookupService.h"
#include "PendingSettingsWrites.h"
#include "SqliteDatabase.h"
#include "components/FileInfoBaseServices.h"
#include "components/LoginThrottle.h"
#include "coreqx/ClassRecords.h"
#include "coreqx/Counted.h"
#include "host/ApplicationConfiguration.h"
#include "host/ModuleExpressions.h"
#include "host/SeancePool.h"
#include "host/RequestJobTracker.h"
#include "host/StorageDurability.h"

namespace backend {

// The module expression evaluator (ModuleExpressionEvaluator.cpp).
core::Result createModuleExpressionEvaluator(core::IUnknown* outer, const core::Guid& iid, void** out);

namespace {

constexpr const char* kModuleName = "BackendComponent";
// The class of the service of the configuration's property texts.
constexpr Guid kPropertyServiceClsid = core::guid("6226792B-8499-4065-87AF-49F3F23E5B5E");

// Commits of every handle of the process, put on disk by the log syncer.
class StorageDurability final : public core::Counted<host::IStorageDurability> {
public:
    // What requests wrote and left to commit at their end is committed first.
    void whenStored(std::function<void(bool stored)> release) override {
        FileInfoBaseConnection::commitThreadsWaitingWrites();
        if (!PendingSettingsWrites::failing()) return SqliteDatabase::whenCommitsDurable(std::move(release));
        SqliteDatabase::whenCommitsDurable([release = std::move(release)](bool) { release(false); });
    }
    bool waitUntilStored() override {
        FileInfoBaseConnection::commitThreadsWaitingWrites();
        const bool failed = PendingSettingsWrites::failing();
        return SqliteDatabase::waitForDurableCommits() && !failed;
    }
};

// Told of the request jobs of file-mode connections: at a job's end, on
// its thread, what the job wrote and left waiting is committed (a job that
// ends with its seance still attached lets it go only later).
class RequestJobTracker final : public core::Counted<host::IRequestJobTracker> {
public:
    void jobBuilt(std::uint32_t) override {}
    void jobStarted() override {}
    void jobEnded() override { FileInfoBaseConnection::commitThreadsWaitingWrites(); }
};

class ApplicationConfigurations final : public core::Counted<host::IApplicationConfigurations> {
public:
    std::shared_ptr<const ApplicationConfiguration> configurationOfType(const Guid& typeId) override {
        return FileInfoBase::configurationOfType(typeId);
    }
};

class FileInfoBaseService final : public core::Counted<IFileInfoBaseService> {
public:
    ComPtr<host::IInfoBaseContext> openConnection(const std::string& directory, const WString& connectString) override {
        return FileInfoBaseConnection::create(FileInfoBase::open(directory), connectString);
    }
};

class LoginThrottleSettingsService final : public core::Counted<ILoginThrottleSettings> {
public:
    void setSettings(const LoginThrottleSettings& settings) override {
        std::lock_guard lock(mutex_);
        settings_ = settings;
    }
    LoginThrottleSettings getSettings() override {
        std::lock_guard lock(mutex_);
        return settings_;
    }

private:
    std::mutex mutex_;
    LoginThrottleSettings settings_;  // guarded by mutex_
};

core::RODE_ClassRecord records[] = {
    core::serviceClassRecord<host::ISeancePool>(createSeancePoolInstance, kModuleName),
    core::serviceClassRecord<host::IStorageDurability>(core::createInstanceOf<StorageDurability>, kModuleName),
    core::classRecord(host::IRequestJobTracker::clsid, core::createInstanceOf<RequestJobTracker>,
                      core::kClassKindCounted, &host::IRequestJobTracker::iid, kModuleName),
    core::serviceClassRecord<host::IApplicationConfigurations>(core::createInstanceOf<ApplicationConfigurations>,
                                                               kModuleName),
    core::serviceClassRecord<IFileInfoBaseService>(core::createInstanceOf<FileInfoBaseService>, kModuleName),
    core::serviceClassRecord<ILoginThrottleSettings>(core::createInstanceOf<LoginThrottleSettingsService>, kModuleName),
    core::classRecord(kPropertyServiceClsid, createPropertyServiceInstance, core::kClassKindService,
                      &host::IPropertyService::iid, kModuleName),
    core::classRecord(MetadataViewService::clsid, core::createInstanceOf<MetadataViewService>, core::kClassKindService,
                      &host::IMetadataViewService::iid, kModuleName),
    core::classRecord(MetadataObjectLocator::clsid, core::createInstanceOf<MetadataObjectLocator>,
                      core::kClassKindService, &host::IMetadataObjectLocator::iid, kModuleName),
    core::classRecord(ModuleLookupService::clsid, core::createInstanceOf<ModuleLookupService>, core::kClassKindService,
                      &host::IModuleLookupService::iid, kModuleName),
    core::classRecord(ClientSupport::clsid, core::createInstanceOf<ClientSupport>, core::kClassKindService,
                      &host::IClientSupport::iid, kModuleName),
    core::serviceClassRecord<host::IModuleExpressionEvaluator>(createModuleExpressionEvaluator, kModuleName),
};

void moduleMain(core::RODE_Process* process, core::RODE_ClassRegistrar* registrar, int operation) {
    core::registerRecords(process, registrar, records, operation);
}

}  // namespace

void addBuiltInModule() { core::add_built_in_module(kModuleName, &moduleMain); }

}  // namespace backend
