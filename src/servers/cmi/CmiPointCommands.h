// Navigation points and their texts, and the keyboard shortcuts of the interface.
#pragma once
#include <cstdint>

#include "answers/PathSegmentIterator.h"
#include "zorv/Request.h"

namespace zorvcore {

class PontrelCmiServerImpl;

class CmiPointCommands {
public:
    static void point(PathSegmentIterator& path, zorv::IRequestContext* context);
    static void shortcuts(PathSegmentIterator& path, zorv::IRequestContext* context);
};

}  // namespace zorvcore
