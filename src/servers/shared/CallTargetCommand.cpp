#include "servers/shared/CallTargetCommand.h"

#include "core/Value.h"

namespace zorvcore::calltarget {

core::ComPtr<core::IUnknown> callTargetObject(zorv::IRequestContext* context) {
    core::ComPtr<core::IUnknown> target;
    context->getCallTarget(target);
    return target;
}

core::ComPtr<host::IKeboSource> keboSource(zorv::IRequestContext* context) {
    auto source = core::query<host::IKeboSource>(context->getKeboSource().get());
    if (!source) throwAssertionFailure("keboSource != nullptr");
    return source;
}

core::ComPtr<kebo::IKeboSerializationContext> serializationParent(zorv::IRequestContext* context) {
    return core::query<kebo::IKeboSerializationContext>(context->getSerializationParent().get());
}

core::ComPtr<host::IDataObjectFactory> fetchSerializer(host::IKeboSource* source) {
    auto serializer = source->getSerializer();
    if (!serializer) throwAssertionFailure("infoBaseSerializer != nullptr");
    return serializer;
}

void answerStatus(host::IHttpRequest* request, host::IHttpResponse* response, std::uint32_t status,
                  const ResponseCachePolicy* policy) {
    response->setStatus(status);
    prepareResponse(request, response, nullptr, policy);
}

void writeSimpleValue(ResponseDocument& document, host::ICallSerializers* serializers, host::IKeboSource* source,
                      core::IUnknown* value) {
    auto infoBaseSerializer = fetchSerializer(source);
    auto commonSerializer = serializers->getCommonSerializer(document.typeFactory());
    infoBaseSerializer->writeValue(document.writer(), document.serialization(), value, commonSerializer.get(), 0);
}

core::ComPtr<core::IUnknown> simpleValue(const core::WString& text) {
    return core::ComPtr<core::IUnknown>(core::create_text_value(text));
}

}  // namespace zorvcore::calltarget
