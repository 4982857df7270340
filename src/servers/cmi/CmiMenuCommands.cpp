#include "servers/cmi/CmiMenuCommands.h"

#include "answers/CommandTableServer.h"

namespace zorvcore {

void CmiMenuCommands::srvMethods(PathSegmentIterator&, zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void CmiMenuCommands::funcPanel(PathSegmentIterator&, zorv::IRequestContext* context) { throwCommandNotImplemented(context); }

}  // namespace zorvcore
