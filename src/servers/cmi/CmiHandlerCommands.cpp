#include "servers/cmi/CmiHandlerCommands.h"

#include "answers/CommandTableServer.h"

namespace zorvcore {

void CmiHandlerCommands::handler(PathSegmentIterator&, zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void CmiHandlerCommands::handlerEx(PathSegmentIterator&, zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void CmiHandlerCommands::handlersInfos(PathSegmentIterator&, zorv::IRequestContext* context) { throwCommandNotImplemented(context); }

}  // namespace zorvcore
