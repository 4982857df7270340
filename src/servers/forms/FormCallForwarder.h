// The form finder the form server hands to the forms serializer while it
// reads a record: it asks the request's managed application for the forms
// the record names.
#pragma once
#include "host/ManagedForms.h"

namespace zorvcore {

class FormCallForwarder final : public host::FormFinder {
public:
    explicit FormCallForwarder(core::ComPtr<host::IManagedApplication> application);

    // The form of the identifiers (IManagedApplication::findForm); `out` stays null when none.
    core::ComPtr<core::IUnknown>& findForm(core::ComPtr<core::IUnknown>& out, const void* unused,
                                           const host::CompositeID& formId,
                                           const host::CompositeID& altFormId) override;
    // The form of the UUID (IManagedApplication::findFormByUuid); `out` stays null when none.
    core::ComPtr<core::IUnknown>& findFormByUuid(core::ComPtr<core::IUnknown>& out, const core::Guid& uuid) override;
    // The server offers no object here: `out` is set to null.
    core::ComPtr<core::IUnknown>& findThird(core::ComPtr<core::IUnknown>& out) override;
    core::ComPtr<core::IUnknown>& findFourth(core::ComPtr<core::IUnknown>& out) override;

private:
    core::ComPtr<host::IManagedApplication> application_;
};

}  // namespace zorvcore
