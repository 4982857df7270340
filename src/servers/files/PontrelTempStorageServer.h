// The resource `tempstorage`: values of the temporary storage by the
// request's URL, with byte ranges, the hex-pair body and the client's file
// name. It has no commands.
#pragma once
#include "servers/files/FileServerDispatch.h"

namespace zorvcore {

class PontrelTempStorageServer : public FileServerDispatch<PontrelTempStorageServer> {
public:
    PontrelTempStorageServer();
    static const Entry kCommands[];

    static void downloadTempStorageValue(zorv::IRequestContext* context);
};

}  // namespace zorvcore
