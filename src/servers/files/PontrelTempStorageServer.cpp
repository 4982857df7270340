/*
 * Answers a download from the temporary storage by turning query parameters into a
 * DownloadVariant, which goes to writeFileDownloadAnswer with the URL and accept types. The fixed
 * options are set first, then those the client chooses.
 */
#include "servers/files/PontrelTempStorageServer.h"

#include "module/ClassRecord.h"
#include "module/ObjectCreators.h"
#include "module/ServerClassIds.h"
#include "servers/shared/FileDownloadAnswer.h"

namespace zorvcore {

ZORV_CLASS_RECORD(tempStorageServer, &CLSID_PontrelTempStorageServer, &createNotAggregatable<PontrelTempStorageServer>,
                  core::kClassKindUncounted)

const PontrelTempStorageServer::Entry PontrelTempStorageServer::kCommands[] = {
    {0, 0, nullptr, nullptr},
};

PontrelTempStorageServer::PontrelTempStorageServer()
    : FileServerDispatch(kCommands, &PontrelTempStorageServer::downloadTempStorageValue) {}

void PontrelTempStorageServer::downloadTempStorageValue(zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    const core::ParamMap& query = request->getQueryParameters();
    DownloadVariant variant;
    variant.describeCall = true;
    variant.allowRanges = true;
    variant.notModifiedCheck = NotModifiedCheck::kUnlessAttachment;
    variant.freshPolicyWhenNotModified = true;
    variant.composeByUtility = true;
    WString value;
    if (query.get(u"targetFileName", value)) variant.fileName = core::url_decode(value);
    // The lookup is tested before the text, so an absent base64 gives false even if value still
    // holds the file name read above. Only the exact text "true" switches the option on; "1" does
    // not.
    variant.hexPairBody = query.get(u"base64", value) && value == u"true";
    variant.attachment = query.get(u"forSaveAs", value) && value == u"true";
    query.get(u"locale", variant.locale);
    writeFileDownloadAnswer(context, request->getUrl(), request->getAcceptTypes(), variant);
}

}  // namespace zorvcore
