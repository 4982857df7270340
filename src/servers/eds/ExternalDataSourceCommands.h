// Connecting and disconnecting an external data source of the session: the
// query parameter "name" names the source (percent-decoded); the answer is
// 200 without body, never kept by a cache.
#pragma once
#include "zorv/Request.h"

namespace zorvcore {

class ExternalDataSourceCommands {
public:
    static void connectExternalDataSource(zorv::IRequestContext* context);
    static void disconnectExternalDataSource(zorv::IRequestContext* context);
};

}  // namespace zorvcore
