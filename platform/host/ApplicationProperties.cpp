// The application's properties: named values shared by the whole process.
#include <map>
#include <shared_mutex>

#include "DebugSupportServices.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

// Keeps counted references in a map behind a reader-writer lock: lookups may overlap, a store
// waits for exclusive access. Storing under a known name replaces its value.
class ApplicationProperties final : public core::Counted<core::IApplicationProperties> {
public:
    bool setProperty(const core::WString& name, core::IValue* value) override {
        // Refused before the lock is taken, so the map never holds a null and a null from
        // getProperty means that the name is not set.
        if (name.empty() || !value) return false;
        std::unique_lock lock(mutex_);
        properties_[name] = core::ComPtr<core::IValue>(value);
        return true;
    }

    core::ComPtr<core::IValue> getProperty(const core::WString& name) override {
        std::shared_lock lock(mutex_);
        const auto found = properties_.find(name);
        return found == properties_.end() ? nullptr : found->second;
    }

private:
    std::shared_mutex mutex_;
    std::map<core::WString, core::ComPtr<core::IValue>> properties_;
};

}  // namespace

core::ComPtr<core::IApplicationProperties> createApplicationProperties() {
    return core::makeObject<ApplicationProperties, core::IApplicationProperties>();
}

}  // namespace host
