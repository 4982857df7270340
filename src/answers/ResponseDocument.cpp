/*
 * Fetches the services of a request context as typed interfaces and writes one data-object
 * document over the answer's body. Most getters raise an assertion failure on null, so their
 * callers use the result unchecked; callTargetObject and serializationParent pass null on. A
 * document is built first, then begin opens its root element, the content follows through the
 * writer, and end closes the element and the writer. ResponsePreparation supplies the XML writer
 * and the preparation of the answer.
 */
#include "answers/ResponseDocument.h"
#include "answers/KeboSerializationContext.h"
#include "answers/ResponsePreparation.h"

namespace zorvcore {

core::ComPtr<host::ICallSerializers> callSerializers(zorv::IRequestContext* context) {
    core::ComPtr<core::IUnknown> object;
    context->getCallSerializers(object);
    auto serializers = core::query<host::ICallSerializers>(object.get());
    if (!serializers) throwAssertionFailure("callSerializers != nullptr");
    return serializers;
}

core::ComPtr<core::IUnknown> callTargetObject(zorv::IRequestContext* context) {
    core::ComPtr<core::IUnknown> object;
    context->getCallTarget(object);
    return object;
}

core::ComPtr<host::ICallTarget> callTarget(zorv::IRequestContext* context) {
    auto target = core::query<host::ICallTarget>(callTargetObject(context).get());
    if (!target) throwAssertionFailure("callTarget != nullptr");
    return target;
}

core::ComPtr<kebo::IKeboSerializationContext> serializationParent(zorv::IRequestContext* context) {
    return core::query<kebo::IKeboSerializationContext>(context->getSerializationParent().get());
}

core::ComPtr<host::IKeboSource> keboSource(zorv::IRequestContext* context) {
    auto source = core::query<host::IKeboSource>(context->getKeboSource().get());
    if (!source) throwAssertionFailure("keboSource != nullptr");
    return source;
}

core::ComPtr<host::IDataObjectFactory> fetchSerializer(host::IKeboSource* source) {
    auto serializer = source->getSerializer();
    if (!serializer) throwAssertionFailure("infoBaseSerializer != nullptr");
    return serializer;
}

core::ComPtr<host::IDataObjectFactory> infoBaseSerializer(zorv::IRequestContext* context) {
    return fetchSerializer(keboSource(context).get());
}

// The status is set first because prepareResponse needs it in place, and both must precede the
// first byte of the body.
void startAnswer(zorv::IRequestContext* context, std::int32_t status, const WString* entityTag,
                 const ResponseCachePolicy* policy) {
    context->getResponse()->setStatus(status);
    prepareResponse(context->getRequest(), context->getResponse(), entityTag, policy);
}

// The serialisation context receives bare pointers to the writer and the parent, so those two
// members must be declared before it: they are then built earlier and destroyed later. The factory
// may stay null here; only a command that calls factory() fails for lack of it.
ResponseDocument::ResponseDocument(zorv::IRequestContext* context, bool withParent)
    : writer_(openResponseXmlWriter(context)),
      parent_(withParent ? serializationParent(context) : nullptr),
      serialization_(KeboSerializationContext::FactorySource{}, writer_.get(), parent_.get()),
      factory_(core::query<host::IDataObjectFactory>(context->getKeboSource().get())) {
    if (!writer_) throwAssertionFailure("writer != nullptr");
}

host::IDataObjectFactory* ResponseDocument::factory() const {
    if (!factory_) throwAssertionFailure("dataObjectFactory != nullptr");
    return factory_.get();
}

kebo::IKeboTypeFactory* ResponseDocument::typeFactory() {
    auto* types = static_cast<kebo::IKeboTypeFactory*>(serialization_.findInterface(kebo::IKeboTypeFactory::iid));
    if (!types) throwAssertionFailure("typeFactory != nullptr");
    return types;
}

// The type's id starts empty and is filled by findType from the namespace path and the name; the
// serializers get the type only after that lookup has succeeded.
void ResponseDocument::begin(host::ICallSerializers* serializers, std::u16string_view namespacePath,
                             std::u16string_view name) {
    host::DocumentType type{WString(namespacePath), WString(name), {}};
    if (!typeFactory()->findType(type.namespacePath, type.name, type.id))
        throwAssertionFailure("documentType != nullptr");
    serializers->beginDocument(writer_.get(), type);
}

// The root element is closed through the writer, so the writer may be closed only afterwards.
void ResponseDocument::end(host::ICallSerializers* serializers) {
    serializers->endDocument(writer_.get());
    close();
}

}  // namespace zorvcore
