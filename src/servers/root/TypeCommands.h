// The root commands of the type system: "types" (the type system with its
// entity tag; "types/<id>" a type description; "types/view" the type views,
// "types/view/<id>" one view and "types/view/<id>/values" the presentations
// of an enumeration) and "sysenums" (the system enumerations).
#pragma once

#include "answers/PathSegmentIterator.h"
#include "zorv/Request.h"

namespace zorvcore {

class PontrelInfoBaseServerImpl;

class TypeCommands {
public:
    static void types(PontrelInfoBaseServerImpl& server, PathSegmentIterator& path, zorv::IRequestContext* context);
    static void sysenums(PontrelInfoBaseServerImpl& server, PathSegmentIterator& path, zorv::IRequestContext* context);

private:
    // Below "types/view"; the iterator stands on "view".
    static void typeViews(PathSegmentIterator& path, zorv::IRequestContext* context);
};

}  // namespace zorvcore
