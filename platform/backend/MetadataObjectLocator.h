// The process's locator of metadata objects (host::IMetadataObjectLocator):
// whether a file infobase's configuration has a common module or a form.
#pragma once
#include "coreqx/Counted.h"
#include "host/CommandInterface.h"

namespace backend {

class MetadataObjectLocator final : public core::Counted<host::IMetadataObjectLocator> {
public:
    static constexpr core::Guid clsid = core::guid("A8D3C5F1-2B7E-4E09-9C64-1F5B8E2D7A30");
    // 1 when the root (a MetadataRoot) has a common module of `first`, 2
    // when it has a form of it; 0 otherwise and for any other root. `second`
    // names nothing here.
    std::uint32_t findObject(core::IUnknown* metadataRoot, const core::Guid& first, const core::Guid& second) override;
};

}  // namespace backend
