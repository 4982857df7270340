// The metadata view of the root or of a common module.
#include "MetadataView.h"

#include "CommandMetadata.h"
#include "CommonModule.h"

namespace backend {

bool MetadataView::hasClass(const Guid& classId) {
    return classId == host::kCommonModuleMetadataClassId && !configuration_->commonModules.empty();
}

ComPtr<core::IUnknown> MetadataView::findObject(const Guid& classId, const Guid& objectId) {
    // Common modules are the configuration's only objects that a view finds;
    // the null class asks for an object of any class.
    if (!classId.isNull() && classId != host::kCommonModuleMetadataClassId) return nullptr;
    if (ComPtr<core::IUnknown> module = CommonModule::find(configuration_, objectId)) return module;
    // The null class also finds the commands of the command interface.
    if (classId.isNull())
        for (const host::CmiCommandDescription& command : configuration_->commandInterface.commands)
            if (command.id == objectId) return core::makeObject<CommandMetadata, core::IUnknown>(objectId);
    return nullptr;
}

std::uint32_t MetadataView::getInterfaceFlag() {
    constexpr std::int32_t kFirstFlaggedVariant = 8;
    const std::int32_t variant = configuration_->interfaceVariant;
    return variant >= kFirstFlaggedVariant ? static_cast<std::uint32_t>(variant) : 0;
}

}  // namespace backend
