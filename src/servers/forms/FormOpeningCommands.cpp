#include "servers/forms/FormOpeningCommands.h"

#include "answers/CommandTableServer.h"

namespace zorvcore {

void FormOpeningCommands::query(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void FormOpeningCommands::queryForms(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void FormOpeningCommands::callWOContext(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void FormOpeningCommands::call(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }

}  // namespace zorvcore
