// What the servers share to answer with data-object documents: the call
// serializers of the request, its services, the answer's status and
// preparation, and the document frame over the answer's body.
#pragma once
#include <string_view>

#include "answers/KeboSerializationContext.h"
#include "answers/ResponsePreparation.h"
#include "host/Application.h"
#include "host/RequestServices.h"
#include "module/ZorvModule.h"
#include "zorv/Request.h"

namespace zorvcore {

// The request's call serializers; an internal failure when the runtime has none.
core::ComPtr<host::ICallSerializers> callSerializers(zorv::IRequestContext* context);

// The request's call target as the context hands it out (null when none),
// and as ICallTarget (an internal failure when the runtime has none).
core::ComPtr<core::IUnknown> callTargetObject(zorv::IRequestContext* context);
core::ComPtr<host::ICallTarget> callTarget(zorv::IRequestContext* context);

// The request's serialisation parent as a serialisation context (null when none).
core::ComPtr<kebo::IKeboSerializationContext> serializationParent(zorv::IRequestContext* context);

// The request's data-object source; an internal failure when it is none.
core::ComPtr<host::IKeboSource> keboSource(zorv::IRequestContext* context);
// The infobase's data-object serializer, fetched anew from the data-object
// source for each call of a resource serializer; an internal failure when
// the source gives none.
core::ComPtr<host::IDataObjectFactory> fetchSerializer(host::IKeboSource* source);
core::ComPtr<host::IDataObjectFactory> infoBaseSerializer(zorv::IRequestContext* context);

// A process service the command cannot do without; an internal failure when absent.
template <class Service>
Service& requiredService() {
    auto* service = core::queryService<Service>();
    if (!service) throwAssertionFailure("service != nullptr");
    return *service;
}

// Sets the status and prepares the answer in one step, as every command does.
void startAnswer(zorv::IRequestContext* context, std::int32_t status, const WString* entityTag = nullptr,
                 const ResponseCachePolicy* policy = nullptr);

// One data-object document of an answer: the XML writer over the body, the
// serialisation context over it (under the request's serialisation parent
// unless told otherwise) and the data-object factory of the request's source.
class ResponseDocument {
public:
    explicit ResponseDocument(zorv::IRequestContext* context, bool withParent = true);

    xml2::IXmlWriter* writer() const { return writer_.get(); }
    kebo::IKeboSerializationContext* serialization() { return &serialization_; }
    // The writing context itself, for the interfaces a command puts into it.
    KeboSerializationContext& writingContext() { return serialization_; }
    host::IDataObjectFactory* factory() const;
    kebo::IKeboTypeFactory* typeFactory();

    // Opens the root element of the named document type.
    void begin(host::ICallSerializers* serializers, std::u16string_view namespacePath, std::u16string_view name);
    // Declares a prefix of a namespace path on the open root element.
    void declarePrefix(host::ICallSerializers* serializers, const WString& prefix, std::u16string_view namespacePath) {
        serializers->declareNamespace(writer_.get(), prefix, namespacePath);
    }
    // Closes it and finishes the body.
    void end(host::ICallSerializers* serializers);
    // Finishes the body; a failure of the last bytes reaches the caller.
    void close() { writer_->close(); }

private:
    core::ComPtr<xml2::IXmlWriter> writer_;
    core::ComPtr<kebo::IKeboSerializationContext> parent_;
    KeboSerializationContext serialization_;
    core::ComPtr<host::IDataObjectFactory> factory_;
};

// One answer document of the given type written by `write` between the
// frame of the call serializers.
template <class Write>
void writeDocument(zorv::IRequestContext* context, std::u16string_view namespacePath, std::u16string_view name,
                   Write&& write) {
    ResponseDocument document(context);
    auto serializers = callSerializers(context);
    document.begin(serializers.get(), namespacePath, name);
    write(document, *serializers);
    document.end(serializers.get());
}

}  // namespace zorvcore
