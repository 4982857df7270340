/*
 * Answers a request with the file its URL names, for two resources through one class. Both class
 * records create the same type, and the constructor is not told under which id it was called, so
 * the two resources cannot differ here. The handler takes the URL and accept types from the
 * request and leaves the rest to writeFileDownloadAnswer.
 */
#include "servers/files/PontrelHelpServer.h"

#include "module/ClassRecord.h"
#include "module/ObjectCreators.h"
#include "module/ServerClassIds.h"
#include "servers/shared/FileDownloadAnswer.h"

namespace zorvcore {

// One class under two class ids: /qorib/help and /qorib/metadata.
ZORV_CLASS_RECORD(helpServer, &CLSID_PontrelHelpServer, &createNotAggregatable<PontrelHelpServer>,
                  core::kClassKindUncounted)
ZORV_CLASS_RECORD(metadataServer, &CLSID_PontrelHelpServerMetadata, &createNotAggregatable<PontrelHelpServer>,
                  core::kClassKindUncounted)

const PontrelHelpServer::Entry PontrelHelpServer::kCommands[] = {
    {0, 0, nullptr, nullptr},
};

PontrelHelpServer::PontrelHelpServer() : FileServerDispatch(kCommands, &PontrelHelpServer::downloadHelpFile) {}

void PontrelHelpServer::downloadHelpFile(zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    // The variant keeps its defaults, while the temporary storage server fills one in from the
    // query.
    writeFileDownloadAnswer(context, request->getUrl(), request->getAcceptTypes(), DownloadVariant{});
}

}  // namespace zorvcore
