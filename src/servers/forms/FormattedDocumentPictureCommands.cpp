#include "servers/forms/FormattedDocumentPictureCommands.h"

#include "answers/CommandTableServer.h"

namespace zorvcore {

void FormattedDocumentPictureCommands::putFormattedDocumentPicture(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }
void FormattedDocumentPictureCommands::putFormattedDocumentPictureFile(zorv::IRequestContext* context) { throwCommandNotImplemented(context); }

}  // namespace zorvcore
