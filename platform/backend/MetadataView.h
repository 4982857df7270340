// What the metadata tells of the configuration's root or of one of its
// common modules (host::IMetadataView).
#pragma once
#include <memory>

#include "ApplicationConfigurationReader.h"
#include "coreqx/Counted.h"
#include "host/Modules.h"

namespace backend {

class MetadataView final : public core::Counted<host::IMetadataView> {
public:
    // The view of the module of the id, or of the root with the null id.
    MetadataView(std::shared_ptr<const ApplicationConfiguration> configuration, const Guid& moduleId)
        : configuration_(std::move(configuration)), moduleId_(moduleId) {}

    // The configuration's only metadata class is that of its common modules.
    bool hasClass(const Guid& classId) override;
    ComPtr<core::IUnknown> findObject(const Guid& classId, const Guid& objectId) override;
    // A module's source is found by its id (IOwnerModules::getModuleSource); the root has none.
    Guid getModuleSourceKey() override { return moduleId_; }
    // The configuration's interface variant from variant 8 on; 0 before it.
    std::uint32_t getInterfaceFlag() override;

private:
    std::shared_ptr<const ApplicationConfiguration> configuration_;
    Guid moduleId_;
};

}  // namespace backend
