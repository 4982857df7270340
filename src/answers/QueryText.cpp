/*
 * Passes the parameters and the converter to the module's stream service, which fills the result;
 * a missing service raises an assertion failure.
 */
#include "answers/QueryText.h"

#include "host/Services.h"
#include "module/HostServices.h"
#include "module/ZorvModule.h"

namespace zorvcore {

void buildStreamQueryText(core::WString& result, const core::ParamMap& params, host::CharConverter converter) {
    auto* service = getStreamService();
    if (!service) throwAssertionFailure("stream service != nullptr");
    service->buildQueryText(result, params, converter);
}

}  // namespace zorvcore
