// The owners of modules of a file infobase.
#include "OwnerModules.h"

#include "CommonModule.h"

namespace backend {

ComPtr<core::IUnknown> OwnerModules::findModuleObject(const WString& ownerName, const Guid& objectId) {
    if (!ownerName.equalsNoCase(configuration_->name)) return nullptr;
    return CommonModule::find(configuration_, objectId);
}

bool OwnerModules::getModuleSource(const Guid& sourceKey, host::HandlerTarget& source) {
    const CommonModuleDescription* module = configuration_->findCommonModule(sourceKey);
    if (!module) return false;
    source.text = module->source;
    return true;
}

}  // namespace backend
