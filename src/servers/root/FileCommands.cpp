/*
 * Serves two requests that end in an answer about stored files. Both require a session first,
 * check their input step by step and leave by an exception at the first failure, so the response
 * is prepared only once the work has succeeded. An upload passes from query fields and multipart
 * form to the part storage, whose result becomes the answer; an archive request passes from an
 * encoded list to entries and then to an address sent as text.
 */
#include "servers/root/FileCommands.h"

#include "answers/ResponsePreparation.h"
#include "answers/RequestValues.h"
#include "errors/PontrelException.h"
#include "host/Files.h"
#include "servers/root/RootCommandSupport.h"
#include "servers/shared/FileParts.h"
#include "servers/shared/FilesArchive.h"
#include "servers/shared/UploadFields.h"
#include "servers/shared/UploadRequest.h"

namespace zorvcore {
namespace {

// The owner of the archives that the root command builds.
constexpr core::Guid kArchiveStorageId = core::guid("A40F4FCB-9129-4A3A-9E68-18EF7742CD43");

// Three different failures end here with the same message, so the client cannot tell a missing
// list from an unreadable one or a failed build.
[[noreturn]] void refuseArchive(zorv::IRequestContext* context) {
    throw PontrelException(0, context->getRequest(), formsText("IDS_FILES_ARCHIVEERROR"));
}

}  // namespace

void FileCommands::upload(PontrelInfoBaseServerImpl&, PathSegmentIterator&, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    requireSession(context);
    UploadFields fields;
    if (!fields.readUploadQuery(request->getQueryParameters()))
        throw PontrelException(PontrelException::kBadRequest, request, formsText("IDS_PARAMETER_NOT_FOUND"));
    host::MultipartFormData form;
    if (!readUploadForm(context, form)) throw PontrelException(PontrelException::kBadRequest, request);
    auto value = uploadedFile(form);
    if (!value) throw PontrelException(PontrelException::kBadRequest, request);
    // The result code is not judged here: answerFilePartsResult turns it into the response.
    const std::int32_t result =
        storeOrAssembleFileParts(context->getInfoBaseContext(), fields.prefix, fields.storageId, fields.url, value,
                                 true, false, fields.isLast, fields.part);
    answerFilePartsResult(context, result, fields.url);
}

void FileCommands::archive(PontrelInfoBaseServerImpl&, PathSegmentIterator&, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    requireSession(context);
    // The list stays URL-encoded here: reading it decodes it once.
    core::WString files;
    if (!request->getQueryParameters().get(u"files", files) || files.empty()) refuseArchive(context);
    FileEntryList entries;
    if (!deserializeMessage(files, entries)) refuseArchive(context);
    core::WString address;
    if (!buildFilesArchive(kArchiveStorageId, context, entries, address)) refuseArchive(context);

    // The address belongs to the archive built by this call, so the answer must not be cached.
    const ResponseCachePolicy policy(host::kCachePolicyNoStoreNoCache, 0);
    host::IHttpResponse* response = context->getResponse();
    response->setStatus(200);
    prepareResponse(request, response, nullptr, &policy);
    writeTextBody(response, address);
}

}  // namespace zorvcore
