// The resource `eds`: the session's connections to the configuration's
// external data sources (connect by POST, disconnect by GET).
#pragma once
#include "answers/CommandTableServer.h"

namespace zorvcore {

class PontrelExternalDataSourceServerImpl : public CommandTableServer<PontrelExternalDataSourceServerImpl> {
public:
    PontrelExternalDataSourceServerImpl();
    static const Entry kCommands[];

    void connectExternalDataSource(zorv::IRequestContext* context);
    void disconnectExternalDataSource(zorv::IRequestContext* context);
};

}  // namespace zorvcore
