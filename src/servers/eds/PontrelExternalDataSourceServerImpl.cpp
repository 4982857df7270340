/*
 * Registers the server class and maps two command names, each bound to one request method, to
 * members that pass the request on unchanged. The work itself is done by the static functions of
 * ExternalDataSourceCommands, so this class keeps no state of its own.
 */
#include "servers/eds/PontrelExternalDataSourceServerImpl.h"

#include "module/ClassRecord.h"
#include "module/ObjectCreators.h"
#include "module/ServerClassIds.h"
#include "servers/eds/ExternalDataSourceCommands.h"

namespace zorvcore {

ZORV_CLASS_RECORD(externalDataSourceServer, &CLSID_PontrelExternalDataSourceServerImpl,
                  &createNotAggregatable<PontrelExternalDataSourceServerImpl>, core::kClassKindUncounted)

const PontrelExternalDataSourceServerImpl::Entry PontrelExternalDataSourceServerImpl::kCommands[] = {
    {host::kMethodPost, 0, u"connectExternalDataSource", &PontrelExternalDataSourceServerImpl::connectExternalDataSource},
    {host::kMethodGet, 0, u"disconnectExternalDataSource",
     &PontrelExternalDataSourceServerImpl::disconnectExternalDataSource},
    {0, 0, nullptr, nullptr},
};

// The base class dispatches from this table, so a new command needs a row in kCommands as well as
// a member function to be reachable.
PontrelExternalDataSourceServerImpl::PontrelExternalDataSourceServerImpl() : CommandTableServer(kCommands) {}

void PontrelExternalDataSourceServerImpl::connectExternalDataSource(zorv::IRequestContext* context) {
    ExternalDataSourceCommands::connectExternalDataSource(context);
}
void PontrelExternalDataSourceServerImpl::disconnectExternalDataSource(zorv::IRequestContext* context) {
    ExternalDataSourceCommands::disconnectExternalDataSource(context);
}

}  // namespace zorvcore
