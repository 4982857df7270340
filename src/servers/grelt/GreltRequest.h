// The common course of a spreadsheet-document command: the body read by the
// Grelt serializer into the command's record, with the document it names
// found among the session's objects through a resolver of the request; the
// document kept in step with the client around the call target's
// operation; the answer written by the Grelt serializer or as one value.
#pragma once
#include <optional>

#include "answers/KeboSerializationContext.h"
#include "answers/ResponseDocument.h"
#include "host/Grelt.h"
#include "servers/shared/ContextObjectResolver.h"
#include "zorv/Request.h"

namespace zorvcore {

// Whether a command's record names a document the resolver finds.
enum class GreltResolver { None, Created };

class GreltRequest {
public:
    // Takes the request, its reader, the call target, the call serializers
    // and the Grelt serializer, the data-object source and, with a resolver,
    // the infobase context and a new resolver over it.
    GreltRequest(zorv::IRequestContext* context, GreltResolver resolver);
    GreltRequest(const GreltRequest&) = delete;
    GreltRequest& operator=(const GreltRequest&) = delete;

    // Reads a record with a zero flag and the request's resolver (null without one).
    template <class Record>
    void read(Record& record, host::IGreltSerializer::Read<Record> operation) {
        auto factory = fetchSerializer(source_.get());
        (grelt_->*operation)(factory.get(), reader_.get(), &*reading_, record, 0, resolverInterface());
    }
    // Reads a record that names no document.
    template <class Record>
    void read(Record& record, void (host::IGreltSerializer::*operation)(host::IDataObjectFactory*, xml2::IXmlReader*,
                                                                        kebo::IKeboSerializationContext*, Record&)) {
        auto factory = fetchSerializer(source_.get());
        (grelt_->*operation)(factory.get(), reader_.get(), &*reading_, record);
    }
    template <class Read>
    void readWith(Read&& read) {
        auto factory = fetchSerializer(source_.get());
        read(*grelt_, factory.get(), reader_.get(), &*reading_, resolverInterface());
    }

    // Status 200 and the answer `write` (Grelt serializer, data-object
    // factory, document) writes; `afterWrite` runs once it has written,
    // before the answer is finished.
    template <class Write, class AfterWrite>
    void answer(Write&& write, AfterWrite&& afterWrite) {
        startAnswer(context_, 200);
        ResponseDocument document(context_);
        {
            auto factory = fetchSerializer(source_.get());
            write(*grelt_, factory.get(), document);
        }
        afterWrite();
        document.close();
    }
    template <class Write>
    void answer(Write&& write) {
        answer(std::forward<Write>(write), [] {});
    }
    // Status 200 and one value as the answer.
    void answerValue(core::IUnknown* value);

    zorv::IRequestContext* context() const { return context_; }
    host::IHttpRequest* request() const { return request_; }
    host::ICallTarget& target() const { return *target_; }
    host::ICallSerializers* serializers() const { return serializers_.get(); }
    host::IKeboSource* source() const { return source_.get(); }
    host::IInfoBaseContext* infoBase() const { return infoBase_; }
    ContextObjectResolver* resolver() const { return resolver_.get(); }

private:
    host::IContextObjectResolver* resolverInterface() const {
        return resolver_ ? static_cast<host::IContextObjectResolver*>(resolver_.get()) : nullptr;
    }

    zorv::IRequestContext* context_;
    host::IHttpRequest* request_;
    core::ComPtr<xml2::IXmlReader> reader_;
    core::ComPtr<host::ICallTarget> target_;
    core::ComPtr<host::ICallSerializers> serializers_;
    host::IGreltSerializer* grelt_ = nullptr;  // the call serializers' own
    core::ComPtr<host::IKeboSource> source_;
    host::IInfoBaseContext* infoBase_ = nullptr;
    core::ComPtr<ContextObjectResolver> resolver_;
    core::ComPtr<kebo::IKeboSerializationContext> readingParent_;
    std::optional<KeboSerializationContext> reading_;
};

// Brings the document (when it offers IContextObject) in step with the client.
void syncGreltDocument(core::IUnknown* document);
// The document's view state refreshed, when it offers IGreltDocumentState.
void refreshGreltDocument(core::IUnknown* document);
// Puts the provider the resolver found back under the record's name in the
// seance's storage, so that the next request finds the document as it now is.
void updateGreltRegistry(host::IInfoBaseContext* infoBase, const host::GreltDocumentRef& record,
                         ContextObjectResolver* resolver);

}  // namespace zorvcore
