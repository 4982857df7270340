#include "servers/cmi/CmiSettingsCommands.h"

#include "answers/CommandTableServer.h"

namespace zorvcore {

void CmiSettingsCommands::loadSettings(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void CmiSettingsCommands::saveSettings(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }

}  // namespace zorvcore
