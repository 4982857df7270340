/*
 * Registers the geoscheme server through a class record that ties its class id to a creator. The
 * command table maps POST `query` to a member that passes the context on to GeoSchemeQueryCommand.
 */
#include "servers/geoscheme/PontrelGeoSchemeServerImpl.h"

#include "module/ClassRecord.h"
#include "module/ObjectCreators.h"
#include "module/ServerClassIds.h"
#include "servers/geoscheme/GeoSchemeQueryCommand.h"

namespace zorvcore {

ZORV_CLASS_RECORD(geoSchemeServer, &CLSID_PontrelGeoSchemeServerImpl, &createNotAggregatable<PontrelGeoSchemeServerImpl>,
                  core::kClassKindUncounted)

const PontrelGeoSchemeServerImpl::Entry PontrelGeoSchemeServerImpl::kCommands[] = {
    {host::kMethodPost, 0, u"query", &PontrelGeoSchemeServerImpl::query},
    {0, 0, nullptr, nullptr},
};

// The base works from the static table, which every instance shares.
PontrelGeoSchemeServerImpl::PontrelGeoSchemeServerImpl() : CommandTableServer(kCommands) {}

void PontrelGeoSchemeServerImpl::query(zorv::IRequestContext* context) { GeoSchemeQueryCommand::query(context); }

}  // namespace zorvcore
