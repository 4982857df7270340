// The resource `querywizard`: the query wizard's connection to an external
// data processor through the application runtime (POST only, no body read).
#pragma once
#include "answers/CommandTableServer.h"

namespace zorvcore {

class PontrelQueryWizardServerImpl : public CommandTableServer<PontrelQueryWizardServerImpl> {
public:
    PontrelQueryWizardServerImpl();
    static const Entry kCommands[];

    void ConnectToExternalDataProcessor(zorv::IRequestContext* context);
};

}  // namespace zorvcore
