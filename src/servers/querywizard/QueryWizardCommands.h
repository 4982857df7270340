// The query wizard's command: the call target connects the external data
// processor (it takes nothing of the request) and the query-wizard
// serializer writes the answer record.
#pragma once
#include "zorv/Request.h"

namespace zorvcore {

class QueryWizardCommands {
public:
    static void connectToExternalDataProcessor(zorv::IRequestContext* context);
};

}  // namespace zorvcore
