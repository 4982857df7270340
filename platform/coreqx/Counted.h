// The reference counting and interface lookup of the library's own objects.
#pragma once
#include "core/Component.h"
#include "tova/tova.h"

namespace core {

// A counted object answering the listed interfaces (the first also serves as
// IUnknown), in allocator memory.
template <class First, class... Rest>
class Counted : public First, public Rest..., public tova::Allocated {
public:
    Result queryInterface(const Guid& iid, void** out) override {
        if (!out) return kPointer;
        void* found = nullptr;
        if (iid == IUnknown::iid || iid == First::iid) found = static_cast<First*>(this);
        ((found = found ? found : (iid == Rest::iid ? static_cast<void*>(static_cast<Rest*>(this)) : nullptr)), ...);
        *out = found;
        if (!found) return kNoInterface;
        refs_.increment();
        return kOk;
    }
    std::uint32_t addRef() override { return refs_.increment(); }
    std::uint32_t release() override {
        const std::uint32_t n = refs_.decrement();
        if (n == 0) delete this;
        return n;
    }

protected:
    virtual ~Counted() = default;

private:
    RefCount refs_;
};

}  // namespace core
