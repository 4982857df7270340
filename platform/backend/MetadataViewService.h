// The process's metadata service (host::IMetadataViewService): views of the
// metadata objects of file infobases.
#pragma once
#include "coreqx/Counted.h"
#include "host/Modules.h"

namespace backend {

class MetadataViewService final : public core::Counted<host::IMetadataViewService> {
public:
    static constexpr core::Guid clsid = core::guid("4B7E2A90-6C1D-4F35-8A2E-9D0B5C7F1E43");
    // The view of a metadata root (MetadataRoot) or of a common module
    // (CommonModule); null for any other object.
    core::ComPtr<host::IMetadataView> getMetadataView(core::IUnknown* object) override;
};

}  // namespace backend
