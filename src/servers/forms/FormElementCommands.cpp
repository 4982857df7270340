#include "servers/forms/FormElementCommands.h"

#include "answers/CommandTableServer.h"

namespace zorvcore {

void FormElementCommands::queryLayouter(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void FormElementCommands::queryTypeRestriction(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void FormElementCommands::clearUserSettings(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void FormElementCommands::queryTRProperties(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void FormElementCommands::queryElementsPresentation(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void FormElementCommands::saveElementSettings(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void FormElementCommands::synchronize(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }

}  // namespace zorvcore
