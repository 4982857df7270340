// The resource `data`: files of the infobase side by the request's URL,
// with byte ranges and the hex-pair body ("base64"). It has no commands.
#pragma once
#include "servers/files/FileServerDispatch.h"

namespace zorvcore {

class PontrelDataServer : public FileServerDispatch<PontrelDataServer> {
public:
    PontrelDataServer();
    static const Entry kCommands[];

    static void downloadDataFile(zorv::IRequestContext* context);
};

}  // namespace zorvcore
