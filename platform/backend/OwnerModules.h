// The modules of the owners of modules of a file infobase
// (host::IOwnerModules): its configuration alone (there are no extensions).
#pragma once
#include <memory>

#include "ApplicationConfigurationReader.h"
#include "coreqx/Counted.h"
#include "host/Modules.h"

namespace backend {

class OwnerModules final : public core::Counted<host::IOwnerModules> {
public:
    explicit OwnerModules(std::shared_ptr<const ApplicationConfiguration> configuration)
        : configuration_(std::move(configuration)) {}

    // The common module of the id when the owner is the configuration (its
    // name, letter case aside); null otherwise.
    ComPtr<core::IUnknown> findModuleObject(const WString& ownerName, const Guid& objectId) override;
    // The source text of the module whose id is the key (MetadataView::getModuleSourceKey).
    bool getModuleSource(const Guid& sourceKey, host::HandlerTarget& source) override;

private:
    std::shared_ptr<const ApplicationConfiguration> configuration_;
};

}  // namespace backend
