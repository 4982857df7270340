#include "servers/cmi/CmiCommandCommands.h"

#include "answers/CommandTableServer.h"

namespace zorvcore {

void CmiCommandCommands::command(PathSegmentIterator&, zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void CmiCommandCommands::path(PathSegmentIterator&, zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void CmiCommandCommands::url(PathSegmentIterator&, zorv::IRequestContext* context) { throwCommandNotImplemented(context); }

}  // namespace zorvcore
