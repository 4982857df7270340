/*
 * Gathers what an object-list command needs from its request and turns each failed step into an
 * exception with a fitting status. The constructor opens the body and builds serializers, resolver
 * and reading context; a command then reads its record, which lets the resolver locate the list.
 * The require and walk steps narrow that list to the object to act on, and keepList stores the
 * provider the same resolver last found, so it has to follow the read.
 */
#include "servers/uobjects/ObjectListRequest.h"

#include "answers/ResponsePreparation.h"
#include "errors/PontrelException.h"

namespace zorvcore {

namespace {

core::ComPtr<xml2::IXmlReader> openBody(zorv::IRequestContext* context) {
    auto reader = openRequestXmlReader(context);
    if (!reader) throw PontrelException(PontrelException::kBadRequest, context->getRequest());
    return reader;
}

core::ComPtr<host::IObjectListSerializer> objectListSerializer(host::ICallSerializers& serializers) {
    auto serializer = core::query<host::IObjectListSerializer>(serializers.getObjectListSerializer().get());
    if (!serializer) throwAssertionFailure("objectListSerializer != nullptr");
    return serializer;
}

}  // namespace

// An empty path returns the object itself. The path {2, 0} takes child 2 of the object, then child
// 0 of that child. Only an object with an index still to follow must be a context object; the last
// one reached may be of another kind.
core::ComPtr<core::IUnknown> walkPath(core::ComPtr<core::IUnknown> object, const std::vector<std::uint32_t>& path) {
    for (const std::uint32_t index : path) {
        auto current = core::query<host::IContextObject>(object.get());
        if (!current) return nullptr;
        object = current->getChild(index);
    }
    return object;
}

// Members are initialised in their declaration order, which the later ones rely on: serializer_
// comes from serializers_, resolver_ from infoBase_, and reading_ takes raw pointers from reader_
// and readingParent_. It is declared last, so it is also destroyed before them.
ObjectListRequest::ObjectListRequest(zorv::IRequestContext* context)
    : context_(context),
      request_(context->getRequest()),
      reader_(openBody(context)),
      target_(callTargetObject(context)),
      serializers_(callSerializers(context)),
      serializer_(objectListSerializer(*serializers_)),
      source_(keboSource(context)),
      infoBase_(context->getInfoBaseContext()),
      resolver_(UObjectsResolver::create(infoBase_)),
      readingParent_(serializationParent(context)),
      reading_(KeboSerializationContext::FactorySource{}, reader_.get(), readingParent_.get()) {}

// The reference is borrowed from the record's pointer, so the record must outlive its use.
host::IContextObject& ObjectListRequest::requireList(const core::ComPtr<host::IContextObject>& list) const {
    if (!list) throw PontrelException(PontrelException::kNotFound, request_);
    return *list;
}

core::ComPtr<core::IUnknown> ObjectListRequest::walk(host::IContextObject& list,
                                                     const std::vector<std::uint32_t>& path) const {
    auto object = walkPath(core::ComPtr<core::IUnknown>(static_cast<core::IUnknown*>(&list)), path);
    if (!object) throw PontrelException(PontrelException::kNotFound, request_);
    return object;
}

// The object exists by now, so the wrong kind is a 400, where a missing one was a 404 in walk.
core::ComPtr<host::IObjectList> ObjectListRequest::requireObjectList(core::IUnknown* object) const {
    auto list = core::query<host::IObjectList>(object);
    if (!list) throw PontrelException(PontrelException::kBadRequest, request_);
    return list;
}

// Without a provider from the resolver there is nothing to keep, and the storage is not even asked
// for.
void ObjectListRequest::keepList(const core::NString& listName) const {
    host::INamedObjectProvider* provider = resolver_->lastProvider();
    if (!provider) return;
    auto storage = infoBase_->getSettingsStorage();
    if (!storage) throwAssertionFailure("settingsStorage != nullptr");
    storage->put(listName, provider);
}

}  // namespace zorvcore
