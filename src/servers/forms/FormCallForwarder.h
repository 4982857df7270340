// The form finder that the forms serializer gets while it reads a call of
// an open form: it forwards the lookups to the request's forms component.
#pragma once
#include "host/ManagedForms.h"

namespace zorvcore {

class FormCallForwarder final : public host::FormFinder {
public:
    explicit FormCallForwarder(core::ComPtr<host::IManagedApplication> application);

    core::ComPtr<core::IUnknown>& findForm(core::ComPtr<core::IUnknown>& out, const void* unused,
                                           const host::CompositeID& formId,
                                           const host::CompositeID& altFormId) override;
    core::ComPtr<core::IUnknown>& findFormByUuid(core::ComPtr<core::IUnknown>& out, const core::Guid& uuid) override;
    // The component keeps no forms of these kinds: none is found.
    core::ComPtr<core::IUnknown>& findThird(core::ComPtr<core::IUnknown>& out) override;
    core::ComPtr<core::IUnknown>& findFourth(core::ComPtr<core::IUnknown>& out) override;

private:
    core::ComPtr<host::IManagedApplication> application_;
};

}  // namespace zorvcore
