// The evaluation of a client's expression in the seance's evaluation context.
#pragma once
#include <cstdint>

#include "answers/PathSegmentIterator.h"
#include "zorv/Request.h"

namespace zorvcore {

class PontrelCmiServerImpl;

class CmiEvalCommand {
public:
    static void eval(PathSegmentIterator& path, zorv::IRequestContext* context, PontrelCmiServerImpl& server);
};

}  // namespace zorvcore
