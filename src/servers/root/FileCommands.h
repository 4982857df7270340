// The root commands of stored files: "upload" (a file, whole or in parts,
// into the seance's temporary storage) and "archive" (stored files packed
// into one ZIP archive). Neither looks at the method or further segments.
#pragma once

#include "answers/PathSegmentIterator.h"
#include "zorv/Request.h"

namespace zorvcore {

class PontrelInfoBaseServerImpl;

class FileCommands {
public:
    static void upload(PontrelInfoBaseServerImpl& server, PathSegmentIterator& path, zorv::IRequestContext* context);
    static void archive(PontrelInfoBaseServerImpl& server, PathSegmentIterator& path, zorv::IRequestContext* context);
};

}  // namespace zorvcore
