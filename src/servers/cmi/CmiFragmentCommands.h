// The fragments of the interface and the function menu, both validated by entity tag.
#pragma once
#include <cstdint>

#include "answers/PathSegmentIterator.h"
#include "zorv/Request.h"

namespace zorvcore {

class PontrelCmiServerImpl;

class CmiFragmentCommands {
public:
    static void commands(PathSegmentIterator& path, zorv::IRequestContext* context);
    static void funcMenu(PathSegmentIterator& path, zorv::IRequestContext* context);
};

}  // namespace zorvcore
