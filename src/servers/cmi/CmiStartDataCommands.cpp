#include "servers/cmi/CmiStartDataCommands.h"

#include "answers/CommandTableServer.h"

namespace zorvcore {

void CmiStartDataCommands::cmiStartData(zorv::IRequestContext* context, std::uint8_t) { throwCommandNotImplemented(context); }
void CmiStartDataCommands::cmiUpdateInterface(zorv::IRequestContext* context, std::uint8_t) { throwCommandNotImplemented(context); }
std::uint8_t CmiStartDataCommands::readStartFlag(zorv::IRequestContext*) { return 0; }

}  // namespace zorvcore
