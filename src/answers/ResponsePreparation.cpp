#include "answers/ResponsePreparation.h"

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

}  // namespace zorvcore
