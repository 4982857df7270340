// The host process: class registry, service lookup and component loading.
#pragma once
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/Component.h"

namespace host {

class HostProcess : public core::RODE_Process, public core::RODE_ClassRegistrar {
public:
    // `libraryDirectory`: where component libraries lib<module>.so are found;
    // empty: the directory of the host's platform library.
    explicit HostProcess(std::string libraryDirectory = {});
    ~HostProcess() override;  // revokes and unloads the loaded components, in reverse order
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // RODE_Process
    core::Result createObject(const core::Guid& clsid, core::IUnknown* outer, const core::Guid& iid,
                              void** out) override;
    core::IUnknown* queryService(const core::Guid& iid) override;
    bool loadComponent(const char* moduleName) override;
    core::WString currentLanguage() const override;
    // The index of the current language in the platform's language list
    // (platformLanguages: "en", "ru"); 0 for a language not in it.
    std::uint32_t currentLanguageIndex() const override;
    using core::RODE_Process::createObject;
    using core::RODE_Process::queryService;

    // RODE_ClassRegistrar: records become creatable; kind-2 records are
    // published under their service interface id (created on first lookup).
    void registerClass(core::RODE_Process* process, core::RODE_ClassRecord& record) override;
    void revokeClass(core::RODE_Process* process, core::RODE_ClassRecord& record) override;

    // Publishes a service object of the host itself under an interface id (holds a reference).
    void registerService(const core::Guid& iid, core::IUnknown* service);
    // Makes objects of class ids that no record names, in the process;
    // answers kClassNotRegistered for an id it does not know.
    using ClassProvider = core::Result (*)(core::RODE_Process& process, const core::Guid& clsid, core::IUnknown* outer,
                                           const core::Guid& iid, void** out);
    // Consulted, in the order added, for class ids without a record.
    void addClassProvider(ClassProvider provider);
    // Forgets the record of a class id, so that the providers make its
    // objects (a host that stands in a class of its own; tests).
    void forgetClass(const core::Guid& clsid);
    // Registers the platform's own classes and services (message services,
    // hash calculator, digest, message list, request guard, call scope,
    // compression negotiator, stream service, process context, runtime
    // environment, resource registry, user messages, connect-string builder,
    // request notifications, call targets, type information, temporary
    // storage, pictures, system enumerations writer, connection context,
    // client numbers, client-parameters evaluator, what an infobase opened
    // in-process calls (host/LocalInfoBase.h) and the log of the calls the
    // demo platform only records), the objects of the types of open
    // infobases' configurations and the storable kind of message lists;
    // then attaches the components built into the executable
    // (core::add_built_in_module), which load by name from then on.
    void registerPlatformServices();

    // Why the last loadComponent failed (empty after success).
    std::string lastLoadError() const;
    bool isRegistered(const core::Guid& clsid) const;
    void setCurrentLanguage(const core::WString& language);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// An object of one of the platform's own classes made without a process
// (a host checking its settings before it has one); kClassNotRegistered for
// another class id.
core::Result createPlatformObject(const core::Guid& clsid, const core::Guid& iid, void** out);

}  // namespace host
