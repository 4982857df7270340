/*
 * Resolves interfaces by id, trying the context's own table first and then its parent. The two
 * source constructors differ in the route by which they reach the type factory to register. A
 * helper object is requested from the parent when there is one and otherwise created on first use.
 * The parent is held as a plain pointer without a reference, so it must outlive the context.
 */
#include "answers/KeboSerializationContext.h"

#include "module/ZorvModule.h"

namespace zorvcore {

KeboSerializationContext::KeboSerializationContext(FactorySource, core::IUnknown* source,
                                                   kebo::IKeboSerializationContext* parent)
    : parent_(parent) {
    if (auto factorySource = core::query<kebo::IFactorySource>(source)) {
        if (auto holder = factorySource->getTypeFactoryHolder())
            if (auto factory = holder->getTypeFactory()) registerInterface(kebo::IKeboTypeFactory::iid, factory.get());
    }
    core::ComPtr<core::IUnknown> extra;
    if (source && core::succeeded(source->queryInterface(kebo::kFactorySourceExtraIid, extra.putVoid())) && extra)
        registerInterface(kebo::kFactorySourceExtraIid, extra.get());
}

KeboSerializationContext::KeboSerializationContext(ValueSource, core::IUnknown* source,
                                                   kebo::IKeboSerializationContext* parent)
    : parent_(parent) {
    if (auto factory = core::query<kebo::IKeboFactory>(source)) {
        if (auto holder = factory->getTypeSystem())
            if (auto types = holder->getTypeFactory()) registerInterface(kebo::IKeboTypeFactory::iid, types.get());
    }
}

KeboSerializationContext::~KeboSerializationContext() {
    // helper_ is a raw pointer that owns one reference, which has to be dropped by hand.
    if (core::IUnknown* helper = helper_.exchange(nullptr)) helper->release();
}

Result KeboSerializationContext::queryInterface(const Guid& iid, void** out) {
    if (!out) return core::kPointer;
    core::IUnknown* p = InterfaceMap::findInterface(iid);
    *out = p;
    return p ? core::kOk : core::kNoInterface;
}

void KeboSerializationContext::registerInterface(const Guid& iid, core::IUnknown* object) {
    if (!object) throwIllegalArgument("object != nullptr");
    // Assigning over an existing entry releases the reference held before.
    interfaces_[iid] = core::ComPtr<core::IUnknown>(object);
}

core::IUnknown* KeboSerializationContext::findInterface(const Guid& iid) {
    auto it = interfaces_.find(iid);
    // An own entry hides one the parent has under the same id. The returned pointer carries no
    // added reference.
    if (it != interfaces_.end()) return it->second.get();
    return parent_ ? parent_->findInterface(iid) : nullptr;
}

core::IUnknown* KeboSerializationContext::getHelperObject() {
    if (parent_) return parent_->getHelperObject();
    if (core::IUnknown* helper = helper_.load()) return helper;
    core::ComPtr<core::IUnknown> made;
    if (auto* process = core::current_process())
        process->createObject(kebo::kHelperObjectClsid, nullptr, kebo::kHelperObjectIid, made.putVoid());
    if (!made) return nullptr;
    core::IUnknown* expected = nullptr;
    core::IUnknown* candidate = made.get();
    // Threads may create helpers at the same time, but only one exchange from null succeeds. On
    // failure, expected receives the installed pointer.
    if (helper_.compare_exchange_strong(expected, candidate)) {
        // The reference now belongs to helper_; without the detach, made would release it on
        // return.
        made.detach();
        return candidate;
    }
    return expected;  // another thread installed its helper first; ours is released
}

void KeboSerializationContext::getVersion(core::Version& version, bool fallBackToCurrent) {
    // A negative major number marks a version that was never set.
    if (version_.major() >= 0) {
        version = version_;
        return;
    }
    version = core::Version(-1, -1, 0, 0);
    // Passing false asks the parent to leave an unset version negative, so the fallback is decided
    // here by this caller's own flag.
    if (parent_) parent_->getVersion(version, false);
    if (version.major() < 0 && fallBackToCurrent) version = core::Version::getCurrentVersion();
}


}  // namespace zorvcore
