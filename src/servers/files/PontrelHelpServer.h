// The resources `help` and `metadata`: help pages and files of the
// configuration by the request's URL, whole, never ranged. No commands.
#pragma once
#include "servers/files/FileServerDispatch.h"

namespace zorvcore {

class PontrelHelpServer : public FileServerDispatch<PontrelHelpServer> {
public:
    PontrelHelpServer();
    static const Entry kCommands[];

    static void downloadHelpFile(zorv::IRequestContext* context);
};

}  // namespace zorvcore
