// Counted component objects of the host: the interface map, reference
// counting in allocator memory, and the instance creator of a class record.
#pragma once
#include <new>
#include <utility>

#include "core/Component.h"
#include "tova/tova.h"

namespace host {

// An object answering the listed interfaces (the first also serves as
// IUnknown). Counts references atomically and lives in allocator memory.
// Derived classes may answer further ids by overriding `findExtra`.
template <class First, class... Rest>
class HostObject : public First, public Rest..., public tova::Allocated {
public:
    core::Result queryInterface(const core::Guid& iid, void** out) override {
        if (!out) return core::kPointer;
        void* found = nullptr;
        if (iid == core::IUnknown::iid || iid == First::iid) found = static_cast<First*>(this);
        ((found = found ? found : (iid == Rest::iid ? static_cast<void*>(static_cast<Rest*>(this)) : nullptr)), ...);
        if (!found) found = findExtra(iid);
        if (!found) {
            *out = nullptr;
            return core::kNoInterface;
        }
        refs_.increment();
        *out = found;
        return core::kOk;
    }
    std::uint32_t addRef() override { return refs_.increment(); }
    std::uint32_t release() override {
        const std::uint32_t n = refs_.decrement();
        if (n == 0) delete this;
        return n;
    }

protected:
    HostObject() = default;
    virtual ~HostObject() = default;
    virtual void* findExtra(const core::Guid&) { return nullptr; }

private:
    core::RefCount refs_;
};

// Makes a new counted object and hands out a reference to it.
template <class T, class I, class... Args>
core::ComPtr<I> makeObject(Args&&... args) {
    T* object = new T(std::forward<Args>(args)...);
    core::ComPtr<I> result(static_cast<I*>(object));
    return result;
}

// Instance creator of a class record for objects without aggregation.
template <class T>
core::Result createInstanceOf(core::IUnknown* outer, const core::Guid& iid, void** out) {
    if (!out) return core::kPointer;
    *out = nullptr;
    if (outer) return core::kNoAggregation;
    T* object = nullptr;
    try {
        object = tova::newNothrow<T>();
    } catch (const std::bad_alloc&) {
        return core::kOutOfMemory;
    } catch (...) {
        return core::kFail;
    }
    if (!object) return core::kOutOfMemory;
    object->addRef();
    const core::Result r = object->queryInterface(iid, out);
    object->release();
    return r;
}

}  // namespace host
