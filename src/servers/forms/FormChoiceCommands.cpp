#include "servers/forms/FormChoiceCommands.h"

#include "answers/CommandTableServer.h"

namespace zorvcore {

void FormChoiceCommands::queryValuesList(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void FormChoiceCommands::queryEnumValuesList(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void FormChoiceCommands::querySearchResult(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void FormChoiceCommands::cancelQuerySearchResult(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void FormChoiceCommands::queryEnumSearchResult(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }

}  // namespace zorvcore
