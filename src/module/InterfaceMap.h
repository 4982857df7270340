// The interfaces an object of the module answers, by id.
#pragma once
#include "core/Component.h"
#include "module/CoreNames.h"

namespace zorvcore {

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

}  // namespace zorvcore
