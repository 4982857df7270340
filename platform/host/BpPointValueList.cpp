// The point values of a business-process type: name and presentation
// pairs in the order they were added.
#include <mutex>
#include <utility>
#include <vector>

#include "PlatformServices.h"
#include "coreqx/Counted.h"
#include "host/ManagedForms.h"

namespace host {

namespace {

class BpPointValueList final : public core::Counted<IBpPointValueList> {
public:
    void add(const WString& name, const WString& presentation) override {
        std::lock_guard lock(mutex_);
        points_.emplace_back(name, presentation);
    }
    std::uint32_t count() override {
        std::lock_guard lock(mutex_);
        return static_cast<std::uint32_t>(points_.size());
    }
    // An index beyond the list raises core::IllegalArgumentException.
    std::pair<WString, WString> at(std::uint32_t index) override {
        std::lock_guard lock(mutex_);
        if (index >= points_.size())
            throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "index < count()");
        return points_[index];
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<WString, WString>> points_;  // guarded by mutex_
};

}  // namespace

core::Result createBpPointValueList(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<BpPointValueList>(outer, iid, out);
}

}  // namespace host
