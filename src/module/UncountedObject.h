// The lifetime of uncounted objects of the module (class kind 1).
#pragma once
#include "core/Component.h"
#include "module/CoreNames.h"
#include "module/InterfaceMap.h"
#include "tova/tova.h"

namespace zorvcore {

// Objects that do not count references (class kind 1): AddRef and Release
// answer 1, and their holder ends them through IDestroyable::destroy.
template <class... Is>
class UncountedObject : public InterfaceMap<Is..., core::IDestroyable>, public tova::Allocated {
public:
    Result queryInterface(const Guid& iid, void** out) override { return internalQuery(iid, out); }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    void destroy() override { delete this; }
    virtual ~UncountedObject() = default;

    Result internalQuery(const Guid& iid, void** out) {
        if (!out) return core::kPointer;
        IUnknown* p = this->findInterface(iid);
        if (!p) {
            *out = nullptr;
            return core::kNoInterface;
        }
        *out = p;
        return core::kOk;
    }
};

}  // namespace zorvcore
