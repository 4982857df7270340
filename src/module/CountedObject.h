// The lifetime of counted objects of the module (class kind 0), aggregatable.
#pragma once
#include "core/Component.h"
#include "module/CoreNames.h"
#include "module/InterfaceMap.h"
#include "module/ZorvModule.h"
#include "tova/tova.h"

namespace zorvcore {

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

}  // namespace zorvcore
