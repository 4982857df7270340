// The instance creators of the module's class records.
#pragma once
#include <exception>
#include <new>

#include "core/Component.h"
#include "module/CoreNames.h"
#include "tova/tova.h"

namespace zorvcore {

namespace detail {
template <class T>
Result initialize(T* object) {
    if constexpr (requires { object->init(); }) {
        return object->init();
    } else {
        return core::kOk;
    }
}

template <class T>
T* allocate(Result& result) {
    try {
        T* p = tova::newNothrow<T>();
        result = p ? core::kOk : core::kOutOfMemory;
        return p;
    } catch (const std::bad_alloc&) {
        result = core::kOutOfMemory;
    } catch (...) {
        result = core::kFail;
    }
    return nullptr;
}
}  // namespace detail

// Creator of classes that refuse aggregation.
template <class T>
Result createNotAggregatable(IUnknown* outer, const Guid& iid, void** out) {
    if (!out) return core::kPointer;
    *out = nullptr;
    if (outer) return core::kNoAggregation;
    Result r;
    T* object = detail::allocate<T>(r);
    if (!object) return r;
    r = detail::initialize(object);
    if (core::succeeded(r)) r = object->internalQuery(iid, out);
    if (core::failed(r)) {
        *out = nullptr;
        delete object;
    }
    return r;
}

// Creator of counted classes that may be aggregated. An aggregated object can
// only be asked for its identity (IUnknown), as the outer object must own it.
template <class T>
Result createAggregatable(IUnknown* outer, const Guid& iid, void** out) {
    if (!out) return core::kPointer;
    *out = nullptr;
    if (outer && iid != IUnknown::iid) return core::kNoAggregation;
    Result r;
    T* object = detail::allocate<T>(r);
    if (!object) return r;
    if (outer) object->setOuter(outer);
    r = detail::initialize(object);
    if (core::succeeded(r)) {
        if (outer) {
            r = object->nonDelegating()->queryInterface(IUnknown::iid, out);
        } else {
            r = object->internalQuery(iid, out);
        }
    }
    if (core::failed(r)) {
        *out = nullptr;
        delete object;
    }
    return r;
}


// Creator of process services: the host makes one instance aggregated into
// its process object, so an outer object is required; the instance keeps
// the module locked while it lives.
template <class T>
Result createProcessService(IUnknown* outer, const Guid& iid, void** out) {
    if (!out) return core::kPointer;
    *out = nullptr;
    if (!outer) return core::kFail;
    return createAggregatable<T>(outer, iid, out);
}

}  // namespace zorvcore
