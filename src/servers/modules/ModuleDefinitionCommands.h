// `defs`: the seance's client module list, or with `id` the client-callable
// method definitions of one module, each validated by an entity tag.
#pragma once
#include "answers/PathSegmentIterator.h"
#include "zorv/Request.h"

namespace zorvcore {

class ModuleDefinitionCommands {
public:
    // `path` stands on the segment "defs".
    static void defs(PathSegmentIterator& path, zorv::IRequestContext* context);
};

}  // namespace zorvcore
