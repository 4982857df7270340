/*
 * Answers interface queries on the holder through the lookup of its interface map.
 */
#include "servers/forms/GuidHolder.h"

namespace zorvcore {

Result GuidHolder::queryInterface(const Guid& iid, void** out) {
    if (!out) return core::kPointer;
    // A failed lookup still writes *out, with the same null that selects kNoInterface.
    core::IUnknown* found = findInterface(iid);
    *out = found;
    return found ? core::kOk : core::kNoInterface;
}

}  // namespace zorvcore
