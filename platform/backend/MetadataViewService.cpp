// The metadata service of file infobases.
#include "MetadataViewService.h"

#include "CommonModule.h"
#include "MetadataRoot.h"
#include "MetadataView.h"

namespace backend {

// Recovers the concrete object by dynamic_cast and gives its shared configuration to a new view,
// with the null id for the root and the module's own id for a module. A null object fails both
// casts.
core::ComPtr<host::IMetadataView> MetadataViewService::getMetadataView(core::IUnknown* object) {
    if (const auto* root = dynamic_cast<const MetadataRoot*>(object))
        return core::makeObject<MetadataView, host::IMetadataView>(root->configuration(), core::kNullGuid);
    if (const auto* module = dynamic_cast<const CommonModule*>(object))
        return core::makeObject<MetadataView, host::IMetadataView>(module->configuration(), module->description().id);
    return nullptr;
}

}  // namespace backend
