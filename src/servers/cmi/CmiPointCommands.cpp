#include "servers/cmi/CmiPointCommands.h"

#include "answers/CommandTableServer.h"

namespace zorvcore {

void CmiPointCommands::point(PathSegmentIterator&, zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void CmiPointCommands::shortcuts(PathSegmentIterator&, zorv::IRequestContext* context) { throwCommandNotImplemented(context); }

}  // namespace zorvcore
