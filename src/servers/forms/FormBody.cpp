/*
 * Opens a request body for the forms serializer. The context is built on raw pointers to the
 * reader and the parent, so both members must stay declared before it: they are then constructed
 * earlier and destroyed later.
 */
#include "servers/forms/FormBody.h"

#include "answers/ResponseDocument.h"
#include "answers/ResponsePreparation.h"
#include "errors/PontrelException.h"

namespace zorvcore {

FormBody::FormBody(zorv::IRequestContext* context, std::u16string_view rootName)
    : reader_(openReader(context, rootName)),
      parent_(serializationParent(context)),
      context_(KeboSerializationContext::FactorySource{}, reader_.get(), parent_.get()) {}

core::ComPtr<xml2::IXmlReader> FormBody::openReader(zorv::IRequestContext* context, std::u16string_view rootName) {
    auto reader = openRequestXmlReader(context);
    if (!reader) throw PontrelException(PontrelException::kBadRequest, context->getRequest());
    if (rootName.empty()) return reader;
    // Only the first element counts. Nodes before it, such as comments, are passed over.
    while (reader->read())
        if (reader->nodeType() == xml2::XmlNodeType::Element) {
            if (reader->localName() == rootName) return reader;
            break;
        }
    throw PontrelException(PontrelException::kBadRequest, context->getRequest());
}

}  // namespace zorvcore
