// A common module of a file infobase's configuration as a metadata object:
// found by the configuration object, the module lookup and the metadata
// views (host::ICommonModule), described by host::ICommonModuleInfo.
#pragma once
#include <memory>

#include "ApplicationConfigurationReader.h"
#include "coreqx/Counted.h"
#include "host/Modules.h"

namespace backend {

class CommonModule final : public core::Counted<host::ICommonModule, host::ICommonModuleInfo> {
public:
    // The module must be one of the configuration's, which the object keeps alive.
    CommonModule(std::shared_ptr<const ApplicationConfiguration> configuration, const CommonModuleDescription& module)
        : configuration_(std::move(configuration)), module_(module) {}

    const CommonModuleDescription& description() const { return module_; }
    const std::shared_ptr<const ApplicationConfiguration>& configuration() const { return configuration_; }

    // host::ICommonModuleInfo: the key of its compiled module is the module's id.
    Guid getKey() override { return module_.id; }
    bool hasClientFlagA() override { return module_.client; }
    // A file infobase serves no external connections.
    bool hasClientFlagB() override { return false; }
    bool allowsServerCall() override { return module_.serverCall; }

    // The object of the configuration's module of the id; null when it has none.
    static core::ComPtr<core::IUnknown> find(const std::shared_ptr<const ApplicationConfiguration>& configuration,
                                       const Guid& moduleId);

private:
    std::shared_ptr<const ApplicationConfiguration> configuration_;
    const CommonModuleDescription& module_;
};

}  // namespace backend
