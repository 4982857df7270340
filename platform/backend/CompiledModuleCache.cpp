// The compiled server modules of a configuration.
#include "CompiledModuleCache.h"

#include "CompiledModule.h"
#include "ModuleBuilder.h"

namespace backend {

// Building is quick (the expressions are small and were checked when the
// description was read): it happens under the lock, once per module.
core::ComPtr<core::IUnknown> CompiledModuleCache::find(const Guid& moduleId) {
    const CommonModuleDescription* module = configuration_ ? configuration_->findCommonModule(moduleId) : nullptr;
    if (!module || !module->server) return nullptr;
    std::lock_guard lock(mutex_);
    core::ComPtr<core::IUnknown>& runtime = built_[moduleId];
    if (!runtime)
        runtime = core::makeObject<CompiledModule, host::IModuleRuntime>(configuration_, *module,
                                                                         ModuleBuilder::serverNameSets(*module),
                                                                         CompiledModule::BuildFlags{});
    return runtime;
}

}  // namespace backend
