#include "servers/cmi/CmiEvalCommand.h"

#include "answers/CommandTableServer.h"

namespace zorvcore {

void CmiEvalCommand::eval(PathSegmentIterator&, zorv::IRequestContext* context, PontrelCmiServerImpl&) {
    throwCommandNotImplemented(context);
}

}  // namespace zorvcore
