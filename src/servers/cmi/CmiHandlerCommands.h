// The handlers of commands: one, one with its modules' method definitions, a list.
#pragma once
#include <cstdint>

#include "answers/PathSegmentIterator.h"
#include "zorv/Request.h"

namespace zorvcore {

class PontrelCmiServerImpl;

class CmiHandlerCommands {
public:
    static void handler(PathSegmentIterator& path, zorv::IRequestContext* context);
    static void handlerEx(PathSegmentIterator& path, zorv::IRequestContext* context);
    static void handlersInfos(PathSegmentIterator& path, zorv::IRequestContext* context);
};

}  // namespace zorvcore
