/*
 * Passes the serializer's form lookups on to the managed application, which it keeps alive by a
 * counted reference. A result is put into the caller's own pointer, and the returned reference is
 * that same variable, so it is valid only as long as the caller's pointer is.
 */
#include "servers/forms/FormCallForwarder.h"

#include <utility>

namespace zorvcore {

FormCallForwarder::FormCallForwarder(core::ComPtr<host::IManagedApplication> application)
    : application_(std::move(application)) {}

core::ComPtr<core::IUnknown>& FormCallForwarder::findForm(core::ComPtr<core::IUnknown>& out, const void*,
                                                          const host::CompositeID& formId,
                                                          const host::CompositeID& altFormId) {
    application_->findForm(out, formId, altFormId);
    return out;
}

core::ComPtr<core::IUnknown>& FormCallForwarder::findFormByUuid(core::ComPtr<core::IUnknown>& out,
                                                                const core::Guid& uuid) {
    application_->findFormByUuid(out, uuid);
    return out;
}

core::ComPtr<core::IUnknown>& FormCallForwarder::findThird(core::ComPtr<core::IUnknown>& out) {
    // Cleared so that a form left in out by an earlier lookup is not taken for a hit.
    out = nullptr;
    return out;
}

core::ComPtr<core::IUnknown>& FormCallForwarder::findFourth(core::ComPtr<core::IUnknown>& out) {
    out = nullptr;
    return out;
}

}  // namespace zorvcore
