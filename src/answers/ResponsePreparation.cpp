/*
 * Forwards the work on request and answer bodies to the module's stream service, taking the
 * data-object source, method, accepted encodings and user agent from the context or the request.
 * The service is looked up anew on each call, and its absence is an assertion failure. Only
 * writeTextBody goes past the service and writes to the body stream directly.
 */
#include "answers/ResponsePreparation.h"

#include "core/Text.h"

#include "host/Services.h"
#include "module/HostServices.h"
#include "module/ZorvModule.h"

namespace zorvcore {
namespace {


host::IStreamService* streamService() {
    auto* service = getStreamService();
    if (!service) throwAssertionFailure("stream service != nullptr");
    return service;
}

}  // namespace

core::ComPtr<xml2::IXmlReader> openRequestXmlReader(zorv::IRequestContext* context) {
    return streamService()->openRequestReader(context->getKeboSource().get(), context->getRequest());
}

core::ComPtr<xml2::IXmlWriter> openResponseXmlWriter(zorv::IRequestContext* context) {
    return streamService()->openResponseWriter(context->getKeboSource().get(), context->getRequest(),
                                               context->getResponse());
}

void prepareResponse(host::IHttpRequest* request, host::IHttpResponse* response, const WString* entityTag,
                     const ResponseCachePolicy* policy) {
    streamService()->prepareResponse(response, request->getMethod(), request->getAcceptEncoding(),
                                     request->getUserAgent(), entityTag, policy);
}

void writeTextBody(host::IHttpResponse* response, const WString& text, std::u16string_view mediaType) {
    // An empty media type leaves the content type of the answer as it was; the charset matches the
    // encoding of the stream below.
    if (!mediaType.empty()) response->setContentType(WString(mediaType), u"utf-8");
    core::OutputFileStream out(response->getBodyStream().get(), "utf-8", true, core::kDefaultLineSeparator);
    out.write(text);
}

}  // namespace zorvcore
