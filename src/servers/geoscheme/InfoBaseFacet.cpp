/*
 * Turns an infobase context, given or current, into its owner modules; a missing environment or
 * context yields null.
 */
#include "servers/geoscheme/InfoBaseFacet.h"

#include "host/Services.h"

namespace zorvcore {

core::ComPtr<core::IUnknown> getInfoBaseFacet(host::IInfoBaseContext* context) {
    // Owns the looked-up context while the raw pointer is in use.
    core::ComPtr<host::IInfoBaseContext> current;
    if (!context) {
        auto* environment = core::queryService<host::IRuntimeEnvironment>();
        current = environment ? environment->getCurrentInfoBaseContext() : nullptr;
        context = current.get();
    }
    return context ? context->getOwnerModules() : nullptr;
}

}  // namespace zorvcore
