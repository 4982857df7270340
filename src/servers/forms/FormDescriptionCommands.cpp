#include "servers/forms/FormDescriptionCommands.h"

#include "answers/CommandTableServer.h"

namespace zorvcore {

void FormDescriptionCommands::getModule(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void FormDescriptionCommands::elements(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void FormDescriptionCommands::layouter(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void FormDescriptionCommands::dataDescrWMethods(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void FormDescriptionCommands::descriptions(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void FormDescriptionCommands::bpPointValuesList(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }

}  // namespace zorvcore
