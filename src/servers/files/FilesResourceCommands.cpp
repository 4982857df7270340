#include "servers/files/FilesResourceCommands.h"

#include "errors/PontrelException.h"

namespace zorvcore {

void FilesResourceCommands::GetInfoBaseFileURL(zorv::IRequestContext* context) {
    throw PontrelException(PontrelException::kNotImplemented, context->getRequest());
}
void FilesResourceCommands::PutToTempStorage(zorv::IRequestContext* context) {
    throw PontrelException(PontrelException::kNotImplemented, context->getRequest());
}
void FilesResourceCommands::GetFromTempStorage(zorv::IRequestContext* context) {
    throw PontrelException(PontrelException::kNotImplemented, context->getRequest());
}
void FilesResourceCommands::RemoveFromTempStorage(zorv::IRequestContext* context) {
    throw PontrelException(PontrelException::kNotImplemented, context->getRequest());
}
void FilesResourceCommands::SaveFileEx(zorv::IRequestContext* context) {
    throw PontrelException(PontrelException::kNotImplemented, context->getRequest());
}
void FilesResourceCommands::SaveFilesToArchive(zorv::IRequestContext* context) {
    throw PontrelException(PontrelException::kNotImplemented, context->getRequest());
}

}  // namespace zorvcore
