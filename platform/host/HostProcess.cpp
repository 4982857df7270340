// The host process: class registry, services by interface id and the
// component libraries it loads.
#include "HostProcess.h"

#include <dlfcn.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>

#include "ChartServices.h"
#include "CmiServices.h"
#include "DataReaderServices.h"
#include "DebugSupportServices.h"
#include "DynamicListData.h"
#include "ExternalObjectServices.h"
#include "GreltDocuments.h"
#include "LocalInfoBaseServices.h"
#include "PictureImages.h"
#include "PlatformServices.h"
#include "SchemeDocuments.h"
#include "ServiceLookupCache.h"
#include "TextDocuments.h"
#include "core/Value.h"

namespace host {

namespace {

// A service found by interface id: either an object already made, or the
// class of a kind-2 record whose object is made on the first lookup.
struct ServiceEntry {
    ComPtr<core::IUnknown> instance;
    Guid clsid{};
};

// A component attached to the process: a library it loaded (its handle), or
// one built into the executable (no handle).
struct LoadedModule {
    std::string name;
    void* handle = nullptr;
    core::RODE_MainFunction main = nullptr;
};

std::string ownLibraryDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ownLibraryDirectory), &info) && info.dli_fname) {
        std::filesystem::path path(info.dli_fname);
        return path.parent_path().string();
    }
    return ".";
}

std::string dlErrorText() {
    const char* e = dlerror();
    return e ? e : "unknown error";
}

}  // namespace

// The process object as the outer object of the services that components
// publish: their interfaces delegate here, and a query for another interface
// finds the service published under it.
class ProcessIdentity final : public core::IUnknown {
public:
    explicit ProcessIdentity(HostProcess* owner) : owner_(owner) {}
    core::Result queryInterface(const Guid& iid, void** out) override {
        if (!out) return core::kPointer;
        *out = nullptr;
        if (iid == core::IUnknown::iid) {
            *out = static_cast<core::IUnknown*>(this);
            return core::kOk;
        }
        core::IUnknown* service = owner_->queryService(iid);
        return service ? service->queryInterface(iid, out) : core::kNoInterface;
    }
    // The process outlives every service it aggregates.
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }

private:
    HostProcess* owner_;
};

struct HostProcess::Impl {
    explicit Impl(HostProcess* owner) : identity(owner) {}
    std::string libraryDirectory;
    ProcessIdentity identity;

    mutable std::shared_mutex registryMutex;  // classes and services
    // The services each thread found; every change of services tells it.
    ServiceLookupCache lookups;
    std::unordered_map<Guid, core::RODE_ClassRecord*> classes;
    std::unordered_map<Guid, ServiceEntry> services;
    // Replaced whole when one is added, so that a lookup takes them without copying.
    std::shared_ptr<const std::vector<HostProcess::ClassProvider>> providers =
        std::make_shared<const std::vector<HostProcess::ClassProvider>>();
    std::vector<ComPtr<core::IUnknown>> retired;  // replaced or revoked services, kept until the end
    // Serialises the creation of services; recursive so that a service may
    // look up another one while it is made.
    std::recursive_mutex serviceCreation;

    // Modules and the load error; recursive since a component may load its
    // siblings from its entry.
    mutable std::recursive_mutex loadMutex;
    std::vector<LoadedModule> modules;
    bool platformRegistered = false;  // the platform's own classes count as a loaded module
    std::vector<void*> failedHandles;  // libraries whose entry failed, closed at the end
    std::string lastLoadError;

    mutable std::shared_mutex languageMutex;
    WString language = u"en";

    // Lists the module and runs its entry; a module whose entry fails is
    // detached again and taken off the list. Listed before its entry runs, so
    // that a component loading its siblings while it attaches does not load
    // itself again. Empty, or why the entry failed.
    std::string attach(HostProcess& process, LoadedModule module) {
        modules.push_back(std::move(module));
        const core::RODE_MainFunction main = modules.back().main;
        const std::string name = modules.back().name;
        std::string failure;
        try {
            main(&process, &process, 0);
        } catch (const std::exception& e) {
            failure = e.what();
            if (failure.empty()) failure = "exception";
        } catch (...) {
            failure = "unknown exception";
        }
        if (failure.empty()) return failure;
        // Withdraw what it registered; the code of a library stays mapped
        // until the end since objects of it may already be out.
        try {
            main(&process, &process, 1);
        } catch (...) {
        }
        std::erase_if(modules, [&](const LoadedModule& m) { return m.name == name; });
        lastLoadError = "component " + name + " failed to attach: " + failure;
        return failure;
    }

    void publish(const Guid& iid, ServiceEntry entry) {
        auto [it, inserted] = services.try_emplace(iid);
        if (!inserted && it->second.instance) retired.push_back(std::move(it->second.instance));
        it->second = std::move(entry);
        ServiceLookupCache::changed();
    }
};

HostProcess::HostProcess(std::string libraryDirectory) : impl_(std::make_unique<Impl>(this)) {
    impl_->libraryDirectory = libraryDirectory.empty() ? ownLibraryDirectory() : std::move(libraryDirectory);
}

HostProcess::~HostProcess() {
    std::vector<LoadedModule> modules;
    {
        std::lock_guard lock(impl_->loadMutex);
        modules.swap(impl_->modules);
    }
    for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
        try {
            it->main(this, this, 1);
        } catch (...) {
            // A module failing to detach must not keep the others attached.
        }
    }
    // Objects of the modules go before their code does; they are released
    // outside the lock, since their destructors may still look up services.
    std::unordered_map<Guid, ServiceEntry> services;
    std::vector<ComPtr<core::IUnknown>> retired;
    {
        std::unique_lock lock(impl_->registryMutex);
        services.swap(impl_->services);
        retired.swap(impl_->retired);
        impl_->classes.clear();
        ServiceLookupCache::changed();
    }
    services.clear();
    retired.clear();
    for (auto it = modules.rbegin(); it != modules.rend(); ++it)
        if (it->handle) dlclose(it->handle);
    for (void* handle : impl_->failedHandles) dlclose(handle);
}

core::Result HostProcess::createObject(const core::Guid& clsid, core::IUnknown* outer, const core::Guid& iid,
                                       void** out) {
    if (!out) return core::kPointer;
    *out = nullptr;
    core::RODE_ClassRecord* record = nullptr;
    std::shared_ptr<const std::vector<ClassProvider>> providers;
    {
        std::shared_lock lock(impl_->registryMutex);
        auto it = impl_->classes.find(clsid);
        if (it != impl_->classes.end()) record = it->second;
        else providers = impl_->providers;
    }
    if (!record) {
        for (const ClassProvider provider : *providers) {
            const core::Result r = provider(*this, clsid, outer, iid, out);
            if (r != core::kClassNotRegistered) return r;
        }
        return core::kClassNotRegistered;
    }
    if (!record->getClassObject) return core::kClassNotAvailable;
    ComPtr<core::IClassFactory> factory;
    core::Result r = record->getClassObject(record->createInstance, core::IClassFactory::iid, factory.putVoid());
    if (core::failed(r)) return r;
    if (!factory) return core::kClassNotAvailable;
    r = factory->createInstance(outer, iid, out);
    if (core::failed(r)) *out = nullptr;
    return r;
}

core::IUnknown* HostProcess::queryService(const core::Guid& iid) {
    if (core::IUnknown* remembered = impl_->lookups.find(iid)) return remembered;
    {
        const std::uint64_t stamp = impl_->lookups.stamp();
        std::shared_lock lock(impl_->registryMutex);
        auto it = impl_->services.find(iid);
        if (it == impl_->services.end()) return nullptr;
        if (it->second.instance) {
            impl_->lookups.remember(stamp, iid, it->second.instance.get());
            return it->second.instance.get();
        }
    }
    std::lock_guard creation(impl_->serviceCreation);
    Guid clsid;
    {
        std::shared_lock lock(impl_->registryMutex);
        auto it = impl_->services.find(iid);
        if (it == impl_->services.end()) return nullptr;
        if (it->second.instance) return it->second.instance.get();
        clsid = it->second.clsid;
    }
    ComPtr<core::IUnknown> made;
    // A service is made aggregated into the process; a class that refuses
    // aggregation is made on its own.
    core::Result result = createObject(clsid, &impl_->identity, core::IUnknown::iid, made.putVoid());
    if (result == core::kNoAggregation) result = createObject(clsid, nullptr, iid, made.putVoid());
    if (core::failed(result) || !made) return nullptr;
    std::unique_lock lock(impl_->registryMutex);
    auto it = impl_->services.find(iid);
    if (it == impl_->services.end() || it->second.instance || it->second.clsid != clsid) {
        // Revoked or replaced while it was made: keep it alive, answer what is published now.
        impl_->retired.push_back(made);
        return it == impl_->services.end() || !it->second.instance ? nullptr : it->second.instance.get();
    }
    it->second.instance = std::move(made);
    ServiceLookupCache::changed();
    return it->second.instance.get();
}

bool HostProcess::loadComponent(const char* moduleName) {
    std::lock_guard lock(impl_->loadMutex);
    if (!moduleName || !*moduleName || std::string_view(moduleName).find('/') != std::string_view::npos) {
        impl_->lastLoadError = std::string("not a module name: ") + (moduleName ? moduleName : "(null)");
        return false;
    }
    const std::string name = moduleName;
    // The platform's own classes, and the modules attached already (built-in ones among them).
    bool attached = impl_->platformRegistered && name == kPlatformModuleName;
    for (const LoadedModule& m : impl_->modules) attached = attached || m.name == name;
    if (attached) {
        impl_->lastLoadError.clear();
        return true;
    }

    const std::string path = impl_->libraryDirectory + "/lib" + name + ".so";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        impl_->lastLoadError = "component library not found: " + path;
        return false;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW);
    if (!handle) {
        impl_->lastLoadError = "cannot load component library " + path + ": " + dlErrorText();
        return false;
    }
    dlerror();
    void* symbol = dlsym(handle, core::kRODE_MainSymbol);
    if (!symbol) {
        impl_->lastLoadError =
            "component library " + path + " has no entry " + core::kRODE_MainSymbol + ": " + dlErrorText();
        dlclose(handle);
        return false;
    }
    if (!impl_->attach(*this, LoadedModule{name, handle, reinterpret_cast<core::RODE_MainFunction>(symbol)}).empty()) {
        impl_->failedHandles.push_back(handle);
        return false;
    }
    impl_->lastLoadError.clear();
    return true;
}

core::WString HostProcess::currentLanguage() const {
    std::shared_lock lock(impl_->languageMutex);
    return impl_->language;
}

std::uint32_t HostProcess::currentLanguageIndex() const {
    const WString language = currentLanguage();
    const std::span<const std::u16string_view> languages = platformLanguages();
    for (std::size_t i = 0; i < languages.size(); ++i)
        if (language.equalsNoCase(languages[i])) return static_cast<std::uint32_t>(i);
    return 0;
}

void HostProcess::setCurrentLanguage(const core::WString& language) {
    std::unique_lock lock(impl_->languageMutex);
    impl_->language = language;
}

void HostProcess::registerClass(core::RODE_Process*, core::RODE_ClassRecord& record) {
    if (!record.clsid) return;
    std::unique_lock lock(impl_->registryMutex);
    impl_->classes[*record.clsid] = &record;
    if (record.kind == core::kClassKindService && record.serviceIid)
        impl_->publish(*record.serviceIid, ServiceEntry{nullptr, *record.clsid});
}

void HostProcess::forgetClass(const core::Guid& clsid) {
    std::unique_lock lock(impl_->registryMutex);
    impl_->classes.erase(clsid);
}

void HostProcess::revokeClass(core::RODE_Process*, core::RODE_ClassRecord& record) {
    if (!record.clsid) return;
    std::unique_lock lock(impl_->registryMutex);
    auto it = impl_->classes.find(*record.clsid);
    if (it != impl_->classes.end() && it->second == &record) impl_->classes.erase(it);
    if (record.kind == core::kClassKindService && record.serviceIid) {
        auto s = impl_->services.find(*record.serviceIid);
        if (s != impl_->services.end() && s->second.clsid == *record.clsid) {
            if (s->second.instance) impl_->retired.push_back(std::move(s->second.instance));
            impl_->services.erase(s);
            ServiceLookupCache::changed();
        }
    }
}

void HostProcess::registerService(const core::Guid& iid, core::IUnknown* service) {
    if (!service) return;
    std::unique_lock lock(impl_->registryMutex);
    impl_->publish(iid, ServiceEntry{ComPtr<core::IUnknown>(service), core::kNullGuid});
}

void HostProcess::addClassProvider(ClassProvider provider) {
    if (!provider) return;
    std::unique_lock lock(impl_->registryMutex);
    auto providers = std::make_shared<std::vector<ClassProvider>>(*impl_->providers);
    providers->push_back(provider);
    impl_->providers = std::move(providers);
}

void HostProcess::registerPlatformServices() {
    for (core::RODE_ClassRecord& record : platformClassRecords()) registerClass(this, record);
    const auto publish = [this](const auto& service) {
        registerService(std::remove_cvref_t<decltype(*service.get())>::iid, service.get());
    };
    publish(createPlatformCallLog());
    publish(createProcessContextService());
    publish(createRuntimeEnvironment(*this));
    publish(createStreamService());
    publish(createResourceRegistry());
    publish(createUserMessageService());
    publish(createConnectStringBuilder());
    publish(createRequestNotificationService());
    publish(createCallTargetService());
    publish(createClientNumberService());
    publish(createTypeInformationService(*this));
    publish(createTempStorageService());
    publish(createBinaryDataService());
    publish(createUploadLimitService());
    publish(createContextObjectRegistryService());
    publish(createSearchResultStore());
    publish(createPictureService());
    publish(createImageCanvasFactory());
    publish(createBrowserInfoService());
    publish(createMultipartFormParser());
    publish(createDesktopService());
    publish(createSdcDataService());
    publish(createSecondFactorService());
    publish(createCompatibilityService());
    publish(createUserAgentInfoService());
    publish(createCallFlagService());
    publish(createFormsErrorService());
    publish(createCmiFuncPanelService());
    publish(createConfigurationProperties(*this));
    publish(createTableNameService(*this));
    publish(createChartRenderService());
    publish(createExternalObjectManager());
    publish(createDataReaderService());
    addClassProvider(createConfigurationTypeObject);
    registerDebugSupportServices(*this);
    registerTextDocumentValueKinds();
    registerLocalInfoBaseServices(*this);
    // Settings storages keep message lists; the kind is the same whichever process registers it.
    core::register_value_kind(kMessageListKind, readStoredMessageList);
    core::register_value_kind(kGreltDocumentKind, readStoredGreltDocument);
    registerClientObjectKind();
    registerDocumentValueKinds();
    // The components built into the executable, in the order listed; a
    // failing one is left out (lastLoadError says why).
    std::lock_guard lock(impl_->loadMutex);
    impl_->platformRegistered = true;
    for (const core::RODE_BuiltInModule& module : core::built_in_modules()) {
        bool attached = false;
        for (const LoadedModule& m : impl_->modules) attached = attached || m.name == module.name;
        if (!attached) impl_->attach(*this, LoadedModule{module.name, nullptr, module.main});
    }
}

std::string HostProcess::lastLoadError() const {
    std::lock_guard lock(impl_->loadMutex);
    return impl_->lastLoadError;
}

bool HostProcess::isRegistered(const core::Guid& clsid) const {
    std::shared_lock lock(impl_->registryMutex);
    return impl_->classes.count(clsid) != 0;
}

}  // namespace host
