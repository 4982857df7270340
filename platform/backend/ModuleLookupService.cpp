// The module lookup of file infobases.
#include "ModuleLookupService.h"

#include "ApplicationConfigurationReader.h"
#include "CommonModule.h"

namespace backend {

// Finds a common module by reference: the context itself is queried for its configuration, so a
// context that offers none gives null, just as a reference to no module does.
core::ComPtr<core::IUnknown> ModuleLookupService::findModule(host::IInfoBaseContext* context,
                                                             const host::MethodRef& ref) {
    if (ref.namesNoModule()) return nullptr;
    const auto source = core::query<IApplicationConfigurationSource>(context);
    if (!source) return nullptr;
    return CommonModule::find(source->getApplicationConfiguration(), ref.firstId);
}

}  // namespace backend
