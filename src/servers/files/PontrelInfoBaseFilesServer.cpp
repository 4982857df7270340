/*
 * Ties the commands of the file channel to the code that carries them out. A row of the command
 * table joins an HTTP method and a command name to a member function, and that member only passes
 * the context on to FilesResourceCommands or FilesDownloadCommands. Requests that name no command
 * go to the two FilesDefaultHandlers functions given to the constructor.
 */
#include "servers/files/PontrelInfoBaseFilesServer.h"

#include "module/ClassRecord.h"
#include "module/ObjectCreators.h"
#include "module/ServerClassIds.h"
#include "servers/files/FilesDefaultHandlers.h"
#include "servers/files/FilesDownloadCommands.h"
#include "servers/files/FilesResourceCommands.h"

namespace zorvcore {

ZORV_CLASS_RECORD(infoBaseFilesServer, &CLSID_PontrelInfoBaseFilesServer,
                  &createNotAggregatable<PontrelInfoBaseFilesServer>, core::kClassKindUncounted)

using Files = PontrelInfoBaseFilesServer;

// The method belongs to the row as much as the name does: GetFromTempStorage is listed for GET,
// RemoveFromTempStorage for DELETE. The zero row closes the table, so new rows go above it.
const Files::Entry Files::kCommands[] = {
    {host::kMethodPost, 0, u"GetInfoBaseFileURL", &Files::getInfoBaseFileUrl},
    {host::kMethodPost, 0, u"PutToTempStorage", &Files::putToTempStorage},
    {host::kMethodGet, 0, u"GetFromTempStorage", &Files::getFromTempStorage},
    {host::kMethodDelete, 0, u"RemoveFromTempStorage", &Files::removeFromTempStorage},
    {host::kMethodGet, 0, u"GetFileEx", &Files::getFileEx},
    {host::kMethodPost, 0, u"SaveFileEx", &Files::saveFileEx},
    {host::kMethodPut, 0, u"SaveFilesToArchive", &Files::saveFilesToArchive},
    {0, 0, nullptr, nullptr},
};

// The download handler comes first and the upload handler second.
Files::PontrelInfoBaseFilesServer()
    : FileServerDispatch(kCommands, &FilesDefaultHandlers::downloadInfoBaseFile,
                         &FilesDefaultHandlers::putFileToTempStorage) {}

void Files::getInfoBaseFileUrl(zorv::IRequestContext* context) { FilesResourceCommands::GetInfoBaseFileURL(context); }
void Files::putToTempStorage(zorv::IRequestContext* context) { FilesResourceCommands::PutToTempStorage(context); }
void Files::getFromTempStorage(zorv::IRequestContext* context) { FilesResourceCommands::GetFromTempStorage(context); }
void Files::removeFromTempStorage(zorv::IRequestContext* context) {
    FilesResourceCommands::RemoveFromTempStorage(context);
}
// This is the one command that goes to FilesDownloadCommands; the other six go to
// FilesResourceCommands.
void Files::getFileEx(zorv::IRequestContext* context) { FilesDownloadCommands::GetFileEx(context); }
void Files::saveFileEx(zorv::IRequestContext* context) { FilesResourceCommands::SaveFileEx(context); }
void Files::saveFilesToArchive(zorv::IRequestContext* context) { FilesResourceCommands::SaveFilesToArchive(context); }

}  // namespace zorvcore
