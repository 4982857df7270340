/*
 * Admits a request only if it has an infobase context whose info record can be read; the record
 * itself is discarded.
 */
#include "servers/shared/SessionRequirement.h"

#include "errors/PontrelException.h"

namespace zorvcore {

void requireSession(zorv::IRequestContext* context) {
    host::IInfoBaseContext* infoBase = context->findInfoBaseContext();
    host::ContextInfoRecord record;
    if (!infoBase || !infoBase->getContextInfo(record))
        throw PontrelException(PontrelException::kForbidden, context->getRequest());
}

}  // namespace zorvcore
