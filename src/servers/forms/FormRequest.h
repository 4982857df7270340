// What the commands of the form server read of a request and reach through
// it: the forms component, the forms serializer, the two values that form
// documents are written and read with, the form identifiers of the query.
#pragma once
#include <cstdint>

#include "answers/MultiLangString.h"
#include "answers/ResponsePreparation.h"
#include "host/ManagedForms.h"
#include "host/RequestServices.h"
#include "zorv/Request.h"

namespace zorvcore {

class FormRequest {
public:
    // The one-year policy of the answers that depend only on the configuration.
    static const ResponseCachePolicy& configurationPolicy();

    // The request's forms component, found anew through the call target; an
    // internal failure when the runtime offers none.
    static core::ComPtr<host::IManagedApplication> managedApplication(zorv::IRequestContext* context);
    static core::ComPtr<host::IManagedApplication> managedApplication(host::ICallTarget& target);
    // The forms serializer of the call serializers; an internal failure when none.
    static core::ComPtr<host::IFormsSerializer> formsSerializer(host::ICallSerializers& serializers);

    // The session locale of the infobase context and the configuration's
    // interface flag, fetched anew for each reader or writer call.
    static WString sessionLocale(host::IInfoBaseContext* infoBase);
    static bool configurationFlag(host::IInfoBaseContext* infoBase);

    // The form identifier of a query parameter (formId, altFormId) through
    // the form-id converter; `fallback` when the parameter is absent or is
    // no identifier.
    static host::CompositeID queryFormId(host::IHttpRequest* request, std::u16string_view name,
                                         const host::CompositeID& fallback = {});
    // The form's name as the call descriptions give it: its texts by language.
    static MultiLangString formName(const host::CompositeID& id);
};

}  // namespace zorvcore
