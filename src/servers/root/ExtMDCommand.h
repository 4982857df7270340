// The root command "extmd": an external data processor or report, uploaded
// as a form's file, connected for the session
// (/qorib/extmd/processing, /qorib/extmd/report); 201 with the location of
// the connected object.
#pragma once

#include "answers/PathSegmentIterator.h"
#include "zorv/Request.h"

namespace zorvcore {

class PontrelInfoBaseServerImpl;

class ExtMDCommand {
public:
    static void extmd(PontrelInfoBaseServerImpl& server, PathSegmentIterator& path, zorv::IRequestContext* context);
};

}  // namespace zorvcore
