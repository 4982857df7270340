// The server methods of a module and the function panel.
#pragma once
#include <cstdint>

#include "answers/PathSegmentIterator.h"
#include "zorv/Request.h"

namespace zorvcore {

class PontrelCmiServerImpl;

class CmiMenuCommands {
public:
    static void srvMethods(PathSegmentIterator& path, zorv::IRequestContext* context);
    static void funcPanel(PathSegmentIterator& path, zorv::IRequestContext* context);
};

}  // namespace zorvcore
