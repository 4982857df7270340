// One command by identifier, name or address, the commands of a navigation
// point, and the running of a command's server method.
#pragma once
#include <cstdint>

#include "answers/PathSegmentIterator.h"
#include "zorv/Request.h"

namespace zorvcore {

class PontrelCmiServerImpl;

class CmiCommandCommands {
public:
    static void command(PathSegmentIterator& path, zorv::IRequestContext* context);
    static void path(PathSegmentIterator& path, zorv::IRequestContext* context);
    static void url(PathSegmentIterator& path, zorv::IRequestContext* context);
};

}  // namespace zorvcore
