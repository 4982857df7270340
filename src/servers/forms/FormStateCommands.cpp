#include "servers/forms/FormStateCommands.h"

#include "answers/CommandTableServer.h"

namespace zorvcore {

void FormStateCommands::savingSettingsParams(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void FormStateCommands::synchException(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void FormStateCommands::logFormElementMove(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void FormStateCommands::queryTypesAvailability(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void FormStateCommands::processFormsClose(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }

}  // namespace zorvcore
