// The compiled server modules of an infobase's configuration, each built on
// first use and kept while the infobase is open. Any thread may ask.
// (host/Modules.h stays out of this header, which every unit of the
// infobase includes.)
#pragma once
#include <memory>
#include <mutex>
#include <unordered_map>

#include "ApplicationConfigurationReader.h"
#include "core/Component.h"

namespace backend {

class CompiledModuleCache {
public:
    explicit CompiledModuleCache(std::shared_ptr<const ApplicationConfiguration> configuration)
        : configuration_(std::move(configuration)) {}

    // The runtime of the module of the id built for the server (ModuleBuilder's
    // server name sets); null when the configuration has no such module or
    // the module is not built on the server. The object answers host::IModuleRuntime.
    core::ComPtr<core::IUnknown> find(const Guid& moduleId);

private:
    std::shared_ptr<const ApplicationConfiguration> configuration_;
    std::mutex mutex_;
    std::unordered_map<Guid, core::ComPtr<core::IUnknown>> built_;  // guarded by mutex_
};

}  // namespace backend
