// Component glue of the module: interface maps, the two lifetime policies,
// the instance creators and the class records.
#pragma once
#include <exception>
#include <new>
#include <type_traits>

#include "module/ZorvModule.h"
#include "core/Component.h"
#include "tova/tova.h"

namespace zorvcore {

using core::Guid;
using core::IUnknown;
using core::Result;
using core::WString;

// Whether an interface answers `iid`: its own id, a second id it declares as
// `iid2`, or the id of its base interface declared as `BaseInterface`.
// An interface without an id of its own (it inherits IUnknown's) is reached
// only through operations of the object, never by a query.
template <class I>
constexpr bool hasOwnId() {
    return I::iid != IUnknown::iid;
}

template <class I>
IUnknown* castIfAnswers(I* p, const Guid& iid) {
    if constexpr (!hasOwnId<I>()) {
        return nullptr;
    }
    if (iid == I::iid) return p;
    if constexpr (requires { I::iid2; }) {
        if (iid == I::iid2) return p;
    }
    if constexpr (requires { typename I::BaseInterface; }) {
        return castIfAnswers<typename I::BaseInterface>(p, iid);
    }
    return nullptr;
}

// The interfaces an object answers. The first one also serves as IUnknown.
template <class First, class... Rest>
class InterfaceMap : public First, public Rest... {
protected:
    IUnknown* identity() { return static_cast<First*>(this); }
    IUnknown* findInterface(const Guid& iid) {
        IUnknown* found = castIfAnswers<First>(static_cast<First*>(this), iid);
        ((found = found ? found : castIfAnswers<Rest>(static_cast<Rest*>(this), iid)), ...);
        if (!found && iid == IUnknown::iid) found = identity();
        return found;
    }
};

// Objects that count references (class kind 0). With an outer object they
// are aggregated: the interfaces delegate to the outer object, and only the
// inner identity (`nonDelegating`) counts for the object itself.
template <class... Is>
class CountedObject : public InterfaceMap<Is...>, public tova::Allocated {
public:
    Result queryInterface(const Guid& iid, void** out) override {
        if (!out) return core::kPointer;
        if (outer_) return outer_->queryInterface(iid, out);
        return internalQuery(iid, out);
    }
    std::uint32_t addRef() override { return outer_ ? outer_->addRef() : count_.increment(); }
    std::uint32_t release() override {
        if (outer_) return outer_->release();
        return internalRelease();
    }
    virtual ~CountedObject() {
        if (outer_) unlockModule();
    }

    // The reference is taken through the interface handed out, so that it
    // goes to the outer object when this one is aggregated.
    Result internalQuery(const Guid& iid, void** out) {
        if (!out) return core::kPointer;
        IUnknown* p = this->findInterface(iid);
        if (!p) {
            *out = nullptr;
            return core::kNoInterface;
        }
        p->addRef();
        *out = p;
        return core::kOk;
    }
    std::uint32_t internalRelease() {
        std::uint32_t n = count_.decrement();
        if (n == 0) delete this;
        return n;
    }
    // An aggregated object keeps the module locked while it lives: the outer
    // object may outlive every other reference into the module.
    void setOuter(IUnknown* outer) {
        if (outer && !outer_) lockModule();
        if (!outer && outer_) unlockModule();
        outer_ = outer;
    }
    IUnknown* outer() const { return outer_; }
    // The identity of an aggregated object: answers IUnknown itself.
    IUnknown* nonDelegating() { return &identity_; }

private:
    struct Identity final : IUnknown {
        explicit Identity(CountedObject* o) : owner(o) {}
        Result queryInterface(const Guid& iid, void** out) override {
            if (!out) return core::kPointer;
            if (iid == IUnknown::iid) {
                owner->count_.increment();
                *out = static_cast<IUnknown*>(this);
                return core::kOk;
            }
            return owner->internalQuery(iid, out);
        }
        std::uint32_t addRef() override { return owner->count_.increment(); }
        std::uint32_t release() override { return owner->internalRelease(); }
        CountedObject* owner;
    };
    core::RefCount count_;
    IUnknown* outer_ = nullptr;
    Identity identity_{this};
};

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

namespace detail {
inline const char16_t* noObjectDescription() { return nullptr; }
inline const void* noCategoryMap() { return nullptr; }
inline void noClassHook(bool) {}
inline const void* noFurtherFunction() { return nullptr; }
}  // namespace detail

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

// Keeps the module locked for the lifetime of the object that holds it.
struct ModuleLock {
    ModuleLock() { lockModule(); }
    ~ModuleLock() { unlockModule(); }
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;
};

// The module's class-record format with the values every record of this
// library shares; `serviceIid` only for kind 2. Constant, so a record is
// complete before any initialiser links it.
constexpr core::RODE_ClassRecord makeClassRecord(const Guid* clsid, core::InstanceCreator creator,
                                                 std::uint32_t kind, const Guid* serviceIid = nullptr) {
    return core::RODE_ClassRecord{clsid,
                                  nullptr,
                                  &core::createClassFactory,
                                  creator,
                                  nullptr,
                                  0,
                                  &detail::noObjectDescription,
                                  &detail::noCategoryMap,
                                  &detail::noClassHook,
                                  kind,
                                  &detail::noFurtherFunction,
                                  kind == core::kClassKindService ? serviceIid : nullptr,
                                  kModuleName,
                                  nullptr};
}

// Links a record into the module's list when its unit is initialised.
struct ClassRecordLink {
    explicit ClassRecordLink(core::RODE_ClassRecord& record);
};

}  // namespace zorvcore

// Declares the class record of a class in its own unit. The records are linked
// before any other static state of the module is built.
#define ZORV_CLASS_RECORD(tag, clsidPtr, creator, kind, ...)                                      \
    namespace {                                                                                  \
    constinit core::RODE_ClassRecord tag##_record = ::zorvcore::makeClassRecord(clsidPtr, creator, kind, ##__VA_ARGS__); \
    __attribute__((init_priority(1000)))::zorvcore::ClassRecordLink tag##_link(tag##_record);     \
    }
