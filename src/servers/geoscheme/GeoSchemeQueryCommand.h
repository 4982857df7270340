// The geographical-scheme query: the geoscheme serializer reads the query
// from the body, the call target runs it, and its result is written as one
// data-object value, its data open while it is written.
#pragma once
#include "zorv/Request.h"

namespace zorvcore {

class GeoSchemeQueryCommand {
public:
    static void query(zorv::IRequestContext* context);
};

}  // namespace zorvcore
