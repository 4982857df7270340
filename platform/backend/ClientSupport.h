// What the application runtime of a file infobase tells the clients of
// their modules (host::IClientSupport), a process service.
#pragma once
#include <memory>
#include <vector>

#include "ApplicationConfigurationReader.h"
#include "coreqx/Counted.h"
#include "host/Modules.h"

namespace backend {

class ClientSupport final : public core::Counted<host::IClientSupport> {
public:
    static constexpr core::Guid clsid = core::guid("7F0C4D1E-2B95-4A68-B3D7-E18A6C0F5929");
    // The id of the configuration's own (application) module, the root of the client module tree.
    static constexpr core::Guid kApplicationModuleId = core::guid("A35E9B07-1D64-4C2F-8E90-5B7D3F1A6C82");

    // For a client (`client` true), the root is the application module
    // (kind 1, kApplicationModuleId, "Configuration" and the configuration's
    // name), without children; list1 holds every common module built for
    // the client (kind 2, its id, its name, value 0, its object). Without a
    // client, or without a configuration, the answer is left as it is.
    void listClientModules(host::IInfoBaseContext* context, host::ModuleDefsAnswer& answer, bool client,
                           bool webClient) override;
    // The exported methods a client may call of the module `second` names,
    // else of the one `first` names: of a client module those without a
    // directive or "AtClient"; of a module the clients call on the server
    // ("serverCall") those without a directive or "AtServer"; of other
    // modules none. Appended to the definitions.
    void getModuleMethodDefs(const host::MethodRef& first, const host::MethodRef& second,
                             host::IInfoBaseContext* context, std::vector<host::MethodDef>& definitions,
                             bool webClient) override;
    // Every exported method of the module; appended to the definitions.
    void getMethodDefs(const host::MethodRef& ref, host::IInfoBaseContext* context,
                       std::vector<host::MethodDef>& definitions, bool webClient) override;

private:
    static std::shared_ptr<const ApplicationConfiguration> configurationOf(host::IInfoBaseContext* context);
};

}  // namespace backend
