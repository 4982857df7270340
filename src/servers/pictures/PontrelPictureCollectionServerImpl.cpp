/*
 * Serves the configuration's picture collection under three kinds of path. The first path segment
 * picks the kind and the second carries the picture's id: "info" and "item" are written as
 * documents by the chart serializer, while "picture" goes through renderPicture and is sent as
 * image bytes. The three share one long cache policy, which is attached only when an answer is
 * started, so the error exits do not carry it.
 */
#include "servers/pictures/PontrelPictureCollectionServerImpl.h"

#include <algorithm>
#include <limits>

#include "answers/PathSegmentIterator.h"
#include "answers/ResponseDocument.h"
#include "host/Charts.h"
#include "host/Forms.h"
#include "host/Pictures.h"
#include "host/Services.h"
#include "module/ClassRecord.h"
#include "module/ObjectCreators.h"
#include "module/ServerClassIds.h"
#include "servers/pictures/PictureRendering.h"
#include "servers/shared/FileDownloadAnswer.h"

namespace zorvcore {

ZORV_CLASS_RECORD(pictureCollectionServer, &CLSID_PontrelPictureCollectionServerImpl,
                  &createNotAggregatable<PontrelPictureCollectionServerImpl>, core::kClassKindUncounted)

const PontrelPictureCollectionServerImpl::Entry PontrelPictureCollectionServerImpl::kCommands[] = {
    {0, 0, nullptr, nullptr},
};

// With no named commands in the table, requests reach servePictureCollection through the default
// handler, which is why that method checks the HTTP method itself.
PontrelPictureCollectionServerImpl::PontrelPictureCollectionServerImpl() : CommandTableServer(kCommands) {}

namespace {

// In seconds: 365 days of 86400.
constexpr std::uint32_t kOneYear = 31536000;

// The result may be null, for instance without a configuration object. The "item" branch tests for
// that; the other two pass the pointer on as it is.
core::ComPtr<host::IPictureCollection> pictureCollection(zorv::IRequestContext* context) {
    const auto configuration = context->getInfoBaseContext()->getConfigurationObject();
    core::ComPtr<core::IUnknown> holder;
    if (configuration) configuration->getPictureCollection(holder);
    return core::query<host::IPictureCollection>(holder.get());
}

// The id of the path's text; 400 for a text that is no id.
host::CompositeID compositeId(const WString& text, host::IHttpRequest* request) {
    host::CompositeID id;
    // A text that parses to type 0 with a null object id is refused like one that does not parse
    // at all; either part being set is enough to pass.
    if (!host::parseCompositeIdText(text, id) || (id.type == 0 && id.objectId.isNull()))
        throw PontrelException(PontrelException::kBadRequest, request);
    return id;
}

// The chart serializer, which writes the collection's answers.
host::IChartSerializer& pictureCollectionSerializer(host::ICallSerializers* serializers) {
    const auto serializer = core::query<host::IChartSerializer>(serializers->getChartSerializer().get());
    // A missing serializer is treated as a broken installation, not as an error of the request.
    if (!serializer) throwAssertionFailure("chartSerializer != nullptr");
    return *serializer;
}

}  // namespace

void PontrelPictureCollectionServerImpl::servePictureCollection(zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    if (request->getMethod() != host::kMethodGet) throw PontrelException(PontrelException::kMethodNotAllowed, request);
    const auto serializers = callSerializers(context);
    const auto collection = pictureCollection(context);

    PathSegmentIterator segments(context->getRelativePath());
    // A missing segment becomes an empty text, so a path without a kind ends in the "not found"
    // branch.
    const WString kind = segments.next() ? segments.segmentText() : WString();
    const WString idText = segments.next() ? segments.segmentText() : WString();
    const ResponseCachePolicy policy(host::kCachePolicyKeepForVersion, kOneYear);
    host::IHttpResponse* response = context->getResponse();

    if (kind.equalsNoCase(u"info")) {
        startAnswer(context, host::kStatusOk, nullptr, &policy);
        ResponseDocument document(context);
        pictureCollectionSerializer(serializers.get())
            .writePictureCollectionInfo(infoBaseSerializer(context).get(), document.writer(), document.serialization(),
                                        collection.get(), serializers->getFormsSerializer().get());
        document.close();
    } else if (kind.equalsNoCase(u"item")) {
        const host::CompositeID id = compositeId(idText, request);
        host::PictureCollectionItem item;
        // A well-formed id that the collection does not know gets a bare status without a body.
        // The lookup precedes startAnswer, so this miss is not given the year-long policy.
        if (!collection || !collection->findItem(id, item)) {
            response->setStatus(PontrelException::kNotAcceptable);
            return;
        }
        core::QelPicture picture;
        collection->getPicture(id, picture);
        startAnswer(context, host::kStatusOk, nullptr, &policy);
        ResponseDocument document(context);
        pictureCollectionSerializer(serializers.get())
            .writePictureCollectionItem(infoBaseSerializer(context).get(), document.writer(), document.serialization(),
                                        picture);
        document.close();
    } else if (kind.equalsNoCase(u"picture")) {
        WString text = idText;
        // Replaces every underscore before parsing, so "4_x" is read as "4:x". The "item" branch
        // takes its id without this step.
        std::replace(text.begin(), text.end(), u'_', u':');
        const host::CompositeID id = compositeId(text, request);
        WString applicationName;
        context->getApplicationName(applicationName);
        // The web client is recognised by the application's name here, and the result steers the
        // format and frame choices in renderPicture.
        const bool webClient = requiredService<host::IStreamService>().isWebClientApplication(applicationName);
        core::ComPtr<core::IUnknown> file;
        WString mimeType;
        // The id is written back to text from its parsed form, so the picture reference does not
        // depend on how the path spelled it.
        renderPicture(file, core::QelPicture::fromCollection(host::compositeIdText(id)), collection.get(),
                      request->getQueryParameters(), mimeType, webClient, request->getUserAgent());
        // The answer starts after rendering, so that a refused size or a bad parameter is not sent
        // out as a cacheable success.
        startAnswer(context, host::kStatusOk, nullptr, &policy);
        response->setContentType(mimeType, WString());
        copyStreamBytes(file.get(), response->getBodyStream().get(), std::numeric_limits<std::uint64_t>::max());
    } else {
        throw PontrelException(PontrelException::kNotFound, request);
    }
}

}  // namespace zorvcore
