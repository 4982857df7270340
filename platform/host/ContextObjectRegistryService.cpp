// The seances' stores of byte values: one registry for each seance, all of
// them keeping their files in one directory of the process, which goes
// with the last of them.
#include <mutex>
#include <unordered_map>

#include "PlatformServices.h"
#include "StoreDirectory.h"
#include "host/Files.h"

namespace host {

namespace {

class ContextObjectRegistryService final : public core::Counted<IContextObjectRegistryService> {
public:
    ComPtr<IContextObjectRegistry> getRegistry(const Guid& seanceId) override {
        if (seanceId.isNull()) return nullptr;
        std::lock_guard lock(mutex_);
        ComPtr<IContextObjectRegistry>& registry = registries_[seanceId];
        if (!registry) registry = createContextObjectRegistry(directory_);
        return registry;
    }

    void forgetSeance(const Guid& seanceId) override {
        ComPtr<IContextObjectRegistry> gone;  // released outside the lock: its files are removed
        std::lock_guard lock(mutex_);
        const auto it = registries_.find(seanceId);
        if (it == registries_.end()) return;
        gone = std::move(it->second);
        registries_.erase(it);
    }

private:
    const std::shared_ptr<StoreDirectory> directory_ = std::make_shared<StoreDirectory>("zorv-context-objects");
    std::mutex mutex_;
    std::unordered_map<Guid, ComPtr<IContextObjectRegistry>> registries_;  // guarded by mutex_
};

}  // namespace

ComPtr<IContextObjectRegistryService> createContextObjectRegistryService() {
    return core::makeObject<ContextObjectRegistryService, IContextObjectRegistryService>();
}

}  // namespace host
