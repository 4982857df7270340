// The resource `formpict`: pictures of forms by the request's URL. It has
// no commands.
#pragma once
#include "servers/files/FileServerDispatch.h"

namespace zorvcore {

class PontrelFormPictureServer : public FileServerDispatch<PontrelFormPictureServer> {
public:
    PontrelFormPictureServer();
    static const Entry kCommands[];

    static void downloadFormPicture(zorv::IRequestContext* context);
};

}  // namespace zorvcore
