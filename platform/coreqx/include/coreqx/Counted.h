// Counted component objects of the platform's own libraries (the platform
// library, the host services, the back end, the JSON component): the
// interface map, reference counting in allocator memory, and the instance
// creator of a class record.
#pragma once
#include <new>
#include <utility>

#include "core/Component.h"
#include "tova/tova.h"

namespace core {

// An object answering the listed interfaces (the first also serves as
// IUnknown). Counts references atomically and lives in allocator memory.
// Derived classes may answer further ids by overriding `findExtra`.
template <class First, class... Rest>
class Counted : public First, public Rest..., public tova::Allocated {
public:
    Result queryInterface(const Guid& iid, void** out) override {
        if (!out) return kPointer;
        void* found = nullptr;
        if (iid == IUnknown::iid || iid == First::iid) found = static_cast<First*>(this);
        ((found = found ? found : (iid == Rest::iid ? static_cast<void*>(static_cast<Rest*>(this)) : nullptr)), ...);
        if (!found) found = findExtra(iid);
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
    Counted() = default;
    virtual ~Counted() = default;
    // The object for an id that none of the listed interfaces has; null when none.
    virtual void* findExtra(const Guid&) { return nullptr; }

private:
    RefCount refs_;
};

// Makes a new counted object and hands out a reference to it.
template <class T, class I, class... Args>
ComPtr<I> makeObject(Args&&... args) {
    T* object = new T(std::forward<Args>(args)...);
    return ComPtr<I>(static_cast<I*>(object));
}

// Instance creator of a class record for objects without aggregation.
template <class T>
Result createInstanceOf(IUnknown* outer, const Guid& iid, void** out) {
    if (!out) return kPointer;
    *out = nullptr;
    if (outer) return kNoAggregation;
    T* object = nullptr;
    try {
        object = tova::newNothrow<T>();
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (...) {
        return kFail;
    }
    if (!object) return kOutOfMemory;
    object->addRef();
    const Result r = object->queryInterface(iid, out);
    object->release();
    return r;
}

}  // namespace core
