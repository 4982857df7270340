// The process's module lookup (host::IModuleLookupService): the common
// modules of a context's configuration by reference.
#pragma once
#include "coreqx/Counted.h"
#include "host/Modules.h"

namespace backend {

class ModuleLookupService final : public core::Counted<host::IModuleLookupService> {
public:
    static constexpr core::Guid clsid = core::guid("D2913C57-0E4A-4B86-9F71-3A6C8E5B2D04");
    // The common module (CommonModule) that ref.firstId names in the
    // configuration of the context (host::IApplicationConfigurationSource);
    // null without one, for a reference that names no module and for an id
    // of no module.
    core::ComPtr<core::IUnknown> findModule(host::IInfoBaseContext* context, const host::MethodRef& ref) override;
};

}  // namespace backend
