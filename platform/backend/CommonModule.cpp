// A common module as a metadata object.
#include "CommonModule.h"

namespace backend {

core::ComPtr<core::IUnknown> CommonModule::find(const std::shared_ptr<const ApplicationConfiguration>& configuration,
                                          const Guid& moduleId) {
    const CommonModuleDescription* module = configuration ? configuration->findCommonModule(moduleId) : nullptr;
    if (!module) return nullptr;
    // The object keeps a reference to the description, not a copy, so it is given the
    // configuration that owns it as well.
    return core::makeObject<CommonModule, host::ICommonModule>(configuration, *module);
}

}  // namespace backend
