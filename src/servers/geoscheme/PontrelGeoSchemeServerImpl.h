// The resource `geoscheme`: geographical-scheme queries of the web client
// (POST only), answered as a data-object value.
#pragma once
#include "answers/CommandTableServer.h"

namespace zorvcore {

class PontrelGeoSchemeServerImpl : public CommandTableServer<PontrelGeoSchemeServerImpl> {
public:
    PontrelGeoSchemeServerImpl();
    static const Entry kCommands[];

    void query(zorv::IRequestContext* context);
};

}  // namespace zorvcore
