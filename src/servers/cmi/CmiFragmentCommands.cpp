#include "servers/cmi/CmiFragmentCommands.h"

#include "answers/CommandTableServer.h"

namespace zorvcore {

void CmiFragmentCommands::commands(PathSegmentIterator&, zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void CmiFragmentCommands::funcMenu(PathSegmentIterator&, zorv::IRequestContext* context) { throwCommandNotImplemented(context); }

}  // namespace zorvcore
