// The managed application of the stand-in forms component
// (ManagedApplication.cpp): what the call targets hand out, and the
// identifiers of forms they make too.
#pragma once
#include <memory>

#include "host/ApplicationConfiguration.h"
#include "host/InfoBase.h"
#include "host/ManagedForms.h"

namespace host {

// The type numbers of form identifiers: list forms and item forms.
inline constexpr std::int32_t kListFormType = 2;
inline constexpr std::int32_t kItemFormType = 3;

// The managed application of a request: the forms of `configuration`, texts
// in the session's `language`, server methods built by the module builder
// of `context` (which may be null: a request without an infobase has no
// forms to run).
ComPtr<IManagedApplication> createManagedApplication(std::shared_ptr<const ApplicationConfiguration> configuration,
                                                     WString language, ComPtr<IInfoBaseContext> context);

// The identifier of a form: the type number given, the form's id, the flag
// set, the form's name as its English text.
CompositeID formCompositeId(const FormDescription& form, std::int32_t type);
// The type number of the form's kind (kListFormType, kItemFormType).
std::int32_t formTypeNumber(const FormDescription& form);

}  // namespace host
