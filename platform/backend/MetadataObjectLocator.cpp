// The locator of metadata objects of file infobases.
#include "MetadataObjectLocator.h"

#include "MetadataRoot.h"

namespace backend {

// Looks the id up among the common modules before the forms, so an id found in both would give 1;
// a null root and the null id end before any lookup.
std::uint32_t MetadataObjectLocator::findObject(core::IUnknown* metadataRoot, const core::Guid& first,
                                                const core::Guid&) {
    const auto* root = dynamic_cast<const MetadataRoot*>(metadataRoot);
    if (!root || first.isNull()) return 0;
    if (root->configuration()->findCommonModule(first)) return 1;
    if (root->configuration()->findForm(first)) return 2;
    return 0;
}

}  // namespace backend
