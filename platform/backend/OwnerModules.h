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
    // The first 20 bytes of SHA-256 over the ids, names, kinds and texts of
    // the configuration's common modules and form modules, in their order.
    host::ObjectVersion getVersion() override;
    // The ids of the configuration's client modules, sorted: every role sees
    // all of them, and the configuration is the only owner.
    std::vector<Guid> getContextModuleIds(const std::vector<Guid>& contextIds, const Guid& owner) override;

private:
    std::shared_ptr<const ApplicationConfiguration> configuration_;
};

}  // namespace backend
