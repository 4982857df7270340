/*
 * Gathers what a spreadsheet command needs before its record is read, and holds it until the
 * answer is closed. The constructor fails early: no reader is a bad request, no Grelt serializer a
 * failed assertion. The free functions act on the document and quietly do nothing when it lacks
 * the interface they query.
 */
#include "servers/grelt/GreltRequest.h"

#include "errors/PontrelException.h"
#include "host/Modules.h"
#include "servers/shared/CallTargetCommand.h"

namespace zorvcore {

GreltRequest::GreltRequest(zorv::IRequestContext* context, GreltResolver resolver)
    : context_(context), request_(context->getRequest()), reader_(openRequestXmlReader(context)) {
    if (!reader_) throw PontrelException(PontrelException::kBadRequest, request_);
    target_ = callTarget(context);
    serializers_ = callSerializers(context);
    // Kept as a raw pointer; serializers_ stays referenced because it owns the serializer.
    grelt_ = core::query<host::IGreltSerializer>(serializers_->getGreltSerializer().get()).get();
    if (!grelt_) throwAssertionFailure("greltSerializer != nullptr");
    source_ = keboSource(context);
    if (resolver == GreltResolver::Created) {
        infoBase_ = context->getInfoBaseContext();
        resolver_ = ContextObjectResolver::create(infoBase_);
    }
    // Must precede reading_, which is built over this parent.
    readingParent_ = serializationParent(context);
    reading_.emplace(KeboSerializationContext::FactorySource{}, reader_.get(), readingParent_.get());
}

void GreltRequest::answerValue(core::IUnknown* value) {
    startAnswer(context_, 200);
    ResponseDocument document(context_);
    calltarget::writeSimpleValue(document, serializers_.get(), source_.get(), value);
    document.close();
}

void syncGreltDocument(core::IUnknown* document) {
    if (auto object = core::query<host::IContextObject>(document)) object->sync();
}

void refreshGreltDocument(core::IUnknown* document) {
    if (auto state = core::query<host::IGreltDocumentState>(document)) state->refresh();
}

void updateGreltRegistry(host::IInfoBaseContext* infoBase, const host::GreltDocumentRef& record,
                         ContextObjectResolver* resolver) {
    const core::ComPtr<host::INamedObjectProvider> provider(resolver ? resolver->lastProvider() : nullptr);
    // Returns before infoBase is touched, as it is null in a request without a resolver.
    if (!provider) return;
    auto storage = infoBase->getSettingsStorage();
    if (!storage) throwAssertionFailure("settingsStorage != nullptr");
    storage->put(record.name, provider.get());
}

}  // namespace zorvcore
