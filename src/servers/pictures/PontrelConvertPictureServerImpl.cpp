/*
 * Sends the picture at a given address as a file download, drawn as the query asks. The picture is
 * fetched first, which also yields its name, type and entity tag; a matching tag ends the request
 * with "not modified" before anything is drawn. Otherwise the picture is rendered, and only then
 * are the status, headers and body written.
 */
#include "servers/pictures/PontrelConvertPictureServerImpl.h"

#include <limits>

#include "answers/ResponseDocument.h"
#include "answers/TextUtilities.h"
#include "host/Files.h"
#include "module/ClassRecord.h"
#include "module/ObjectCreators.h"
#include "module/ServerClassIds.h"
#include "servers/pictures/PictureRendering.h"
#include "servers/shared/FileDownloadAnswer.h"

namespace zorvcore {

ZORV_CLASS_RECORD(convertPictureServer, &CLSID_PontrelConvertPictureServerImpl,
                  &createNotAggregatable<PontrelConvertPictureServerImpl>, core::kClassKindUncounted)

const PontrelConvertPictureServerImpl::Entry PontrelConvertPictureServerImpl::kCommands[] = {
    {0, 0, nullptr, nullptr},
};

// The table holds nothing but its closing row, so requests are served by the default handler.
PontrelConvertPictureServerImpl::PontrelConvertPictureServerImpl() : CommandTableServer(kCommands) {}

// For "url=a&url=b" the result is "b".
WString PontrelConvertPictureServerImpl::pictureAddress(host::IHttpRequest* request) {
    const std::vector<WString> values = request->getQueryParameters().values(u"url");
    return values.empty() ? WString() : core::url_decode(values.back());
}

core::QelPicture PontrelConvertPictureServerImpl::fetchPicture(zorv::IRequestContext* context, const WString& address,
                                                               host::FileDownloadInfo& info) {
    host::IHttpRequest* request = context->getRequest();
    try {
        const auto stream = requiredService<host::ITempStorageService>().getFile(
            context->getInfoBaseContext(), address, request->getAcceptTypes(), info, request->getQueryParameters(),
            isWebClientRequest(request), request->getUserAgent(), false, false);
        return core::QelPicture(core::QelPicture::kObject, core::create_qel_picture_direct(stream.get()));
    } catch (const core::FileException& e) {
        // Storage errors become a request exception with a mapped status, and the original
        // exception object goes along as its cause.
        throw PontrelException(mapFileErrorToStatus(e.errorKind()), request, {}, e.exceptionObject());
    }
}

void PontrelConvertPictureServerImpl::convertPicture(zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    host::IHttpResponse* response = context->getResponse();
    const core::ParamMap& query = request->getQueryParameters();
    const WString address = pictureAddress(request);
    const bool webClient = isWebClientRequest(request);
    WString value;
    // The comparison is exact: "True" or "1" leaves the disposition reported by the storage.
    const bool saveAs = query.get(u"forSaveAs", value) && value == u"true";
    const WString locale = query.value(u"locale");

    host::FileDownloadInfo info;
    const core::QelPicture picture = fetchPicture(context, address, info);
    const NString disposition = saveAs ? NString("attachment") : info.disposition;
    const ResponseCachePolicy policy = downloadCachePolicy(info, host::kCachePolicyKeepByEntityTagForVersion);
    // Points into info, which must therefore outlive both startAnswer calls; null means the answer
    // carries no tag.
    const WString* entityTag = info.entityTag.empty() ? nullptr : &info.entityTag;
    // The header holds the tag in quotes while info holds it bare, hence the unquoting before the
    // comparison.
    if (entityTag && unquoteString(request->getIfNoneMatch()) == info.entityTag) {
        startAnswer(context, host::kStatusNotModified, entityTag, &policy);
        return;
    }

    core::ComPtr<core::IUnknown> file;
    // Begins with the type known to the storage, which remains in force when renderPicture sets
    // none.
    WString mimeType = info.mimeType;
    try {
        renderPicture(file, picture, nullptr, query, mimeType, webClient, request->getUserAgent());
    } catch (const core::FileException& e) {
        throw PontrelException(mapFileErrorToStatus(e.errorKind()), request, {}, e.exceptionObject());
    }
    // Comes after rendering, so that a failure there can still be answered with its own status.
    startAnswer(context, host::kStatusOk, entityTag, &policy);
    response->setContentType(mimeType, info.charset);
    response->setHeaderById(host::kHeaderContentDisposition,
                            requiredService<host::IHttpUtility>().composeContentDisposition(
                                disposition, info.fileName, locale, request->getUserAgent()));
    copyStreamBytes(file.get(), response->getBodyStream().get(), std::numeric_limits<std::uint64_t>::max());
}

}  // namespace zorvcore
