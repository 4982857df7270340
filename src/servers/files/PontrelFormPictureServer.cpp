/*
 * Registers the class under its id and hands each form picture request straight to
 * PontrelHelpServer::downloadHelpFile. Both resources share that one answer path, so a change to
 * the help download changes the pictures too.
 */
#include "servers/files/PontrelFormPictureServer.h"

#include "module/ClassRecord.h"
#include "module/ObjectCreators.h"
#include "module/ServerClassIds.h"
#include "servers/files/PontrelHelpServer.h"

namespace zorvcore {

ZORV_CLASS_RECORD(formPictureServer, &CLSID_PontrelFormPictureServer, &createNotAggregatable<PontrelFormPictureServer>,
                  core::kClassKindUncounted)

const PontrelFormPictureServer::Entry PontrelFormPictureServer::kCommands[] = {
    {0, 0, nullptr, nullptr},
};

PontrelFormPictureServer::PontrelFormPictureServer()
    : FileServerDispatch(kCommands, &PontrelFormPictureServer::downloadFormPicture) {}

// A form's picture is answered as a help page is.
void PontrelFormPictureServer::downloadFormPicture(zorv::IRequestContext* context) {
    PontrelHelpServer::downloadHelpFile(context);
}

}  // namespace zorvcore
