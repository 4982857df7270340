/*
 * Publishes one POST command of the query wizard and forwards it to QueryWizardCommands. The
 * constructor gives the table to the base class, which finds the member through its row; the
 * member adds nothing of its own.
 */
#include "servers/querywizard/PontrelQueryWizardServerImpl.h"

#include "module/ClassRecord.h"
#include "module/ObjectCreators.h"
#include "module/ServerClassIds.h"
#include "servers/querywizard/QueryWizardCommands.h"

namespace zorvcore {

ZORV_CLASS_RECORD(queryWizardServer, &CLSID_PontrelQueryWizardServerImpl,
                  &createNotAggregatable<PontrelQueryWizardServerImpl>, core::kClassKindUncounted)

const PontrelQueryWizardServerImpl::Entry PontrelQueryWizardServerImpl::kCommands[] = {
    {host::kMethodPost, 0, u"ConnectToExternalDataProcessor", &PontrelQueryWizardServerImpl::ConnectToExternalDataProcessor},
    {0, 0, nullptr, nullptr},
};

PontrelQueryWizardServerImpl::PontrelQueryWizardServerImpl() : CommandTableServer(kCommands) {}

// The published name begins with a capital letter, unlike the function it calls.
void PontrelQueryWizardServerImpl::ConnectToExternalDataProcessor(zorv::IRequestContext* context) {
    QueryWizardCommands::connectToExternalDataProcessor(context);
}

}  // namespace zorvcore
