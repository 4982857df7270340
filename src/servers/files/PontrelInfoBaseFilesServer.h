// The resource `files`: the client's file channel to the infobase side. A
// GET without "cmd" downloads a file, a POST without it puts an uploaded
// file into the temporary storage; seven commands by "cmd".
#pragma once
#include "servers/files/FileServerDispatch.h"

namespace zorvcore {

class PontrelInfoBaseFilesServer : public FileServerDispatch<PontrelInfoBaseFilesServer> {
public:
    PontrelInfoBaseFilesServer();
    static const Entry kCommands[];

    void getInfoBaseFileUrl(zorv::IRequestContext* context);
    void putToTempStorage(zorv::IRequestContext* context);
    void getFromTempStorage(zorv::IRequestContext* context);
    void removeFromTempStorage(zorv::IRequestContext* context);
    void getFileEx(zorv::IRequestContext* context);
    void saveFileEx(zorv::IRequestContext* context);
    void saveFilesToArchive(zorv::IRequestContext* context);
};

}  // namespace zorvcore
