/*
 * Handles file traffic in both directions. The download gathers an address and answer settings
 * from the query and leaves the answer to writeFileDownloadAnswer. The upload checks the path,
 * then the form, then the file, and calls the storage last, so a malformed request is refused
 * before anything is stored.
 */
#include "servers/files/FilesDefaultHandlers.h"

#include "answers/CallDescriptionScope.h"
#include "answers/PathSegmentIterator.h"
#include "answers/ResponseDocument.h"
#include "answers/ResponsePreparation.h"
#include "answers/ServerCallDescriptionFactory.h"
#include "errors/PontrelException.h"
#include "host/Application.h"
#include "servers/files/FileAddressQuery.h"
#include "servers/shared/FileDownloadAnswer.h"
#include "servers/shared/HtmlText.h"
#include "servers/shared/UploadRequest.h"

namespace zorvcore {

void FilesDefaultHandlers::downloadInfoBaseFile(zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    DownloadVariant variant;
    variant.describeCall = true;
    variant.storageFlag = false;
    variant.compress = false;
    variant.composeByUtility = true;
    WString url, mimeType;
    bool saveAs = false;
    // Every other parameter goes with the address, encoded again, so that
    // none of them changes the file it names.
    core::ParamMap others;
    // Names match without regard to case. The forSaveAs parameter counts by its presence alone, so
    // forSaveAs=false also asks for saving.
    for (const auto& [name, value] : request->getQueryParameters().items()) {
        if (name.equalsNoCase(u"targetFileName"))
            variant.fileName = core::url_decode(value);
        else if (name.equalsNoCase(u"targetMimeType"))
            mimeType = value;
        else if (name.equalsNoCase(u"url"))
            url = core::url_decode(value);
        else if (name.equalsNoCase(u"locale"))
            variant.locale = value;
        else if (name.equalsNoCase(u"forSaveAs"))
            saveAs = true;
        else
            others.add(name, value);
    }
    const WString suffix = reencodedQueryText(others);
    // The suffix is joined with an ampersand, which relies on url already carrying a query: f?id=5
    // with an extra v=2 becomes f?id=5&v=2.
    const WString address = suffix.empty() ? url : url + u"&" + suffix;
    variant.mimeType = saveAs ? WString(u"application/octet-stream") : mimeType;
    variant.attachment = saveAs;
    // The requested type is passed as the accepted one even when saving has replaced the answer's
    // own type with application/octet-stream.
    writeFileDownloadAnswer(context, address, {mimeType}, variant);
}

void FilesDefaultHandlers::putFileToTempStorage(zorv::IRequestContext* context) {
    CallDescriptionScope description(serverCallDescriptions().createTermPair(terms::System, terms::PutFile));
    host::IHttpRequest* request = context->getRequest();
    PathSegmentIterator path(context->getRelativePath());
    if (!path.next()) throw PontrelException(PontrelException::kNotFound, request);
    core::Guid ownerId;
    // The first segment must be the owner's UUID: a missing one is answered as not found, an
    // unreadable one as a bad request.
    if (!core::from_string(path.segment(), ownerId)) throw PontrelException(PontrelException::kBadRequest, request);
    WString address;
    // Without a second segment address is still empty when it reaches putValue; the same variable
    // is sent back afterwards.
    if (path.next()) address = WString(host::kTempStorageAddressPrefix) + path.segmentText();

    host::MultipartFormData form;
    if (!readUploadForm(context, form)) throw PontrelException(PontrelException::kBadRequest, request);
    auto value = uploadedFile(form);
    if (!value) throw PontrelException(PontrelException::kBadRequest, request);

    try {
        requiredService<host::ITempStorageService>().putValue(context->getInfoBaseContext(), address, ownerId,
                                                               value.get(), WString());
        host::IHttpResponse* response = context->getResponse();
        response->setStatus(host::kStatusOk);
        // The address can contain text from the request path and the body is HTML, so it is
        // escaped; otherwise a < in it would be read as markup.
        writeTextBody(response, escapeHtmlText(address), u"text/html");
    } catch (const host::TempStorageException& e) {
        // Only the storage's own exception is turned into a file error with the address and
        // description; others pass through unchanged.
        throw core::FileException(core::kFileErrorStorageFailed, address, e.description(), __LINE__, __FILE__);
    }
}

}  // namespace zorvcore
