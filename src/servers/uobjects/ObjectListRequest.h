// What every command of the object-list resource takes of its request
// before it reads the record, and the steps the commands share: locating
// the list along a path and keeping it where the seance's next request
// finds it.
#pragma once
#include <cstdint>
#include <vector>

#include "answers/KeboSerializationContext.h"
#include "answers/ResponseDocument.h"
#include "host/ObjectLists.h"
#include "servers/uobjects/UObjectsResolver.h"
#include "zorv/Request.h"

namespace zorvcore {

class ObjectListRequest {
public:
    // The body (400 without one), the call target (taken, not used), the
    // call serializers with the object-list serializer, the data-object
    // source, the infobase context and a resolver over it.
    explicit ObjectListRequest(zorv::IRequestContext* context);
    ObjectListRequest(const ObjectListRequest&) = delete;
    ObjectListRequest& operator=(const ObjectListRequest&) = delete;

    // Reads the record with the serializer's reader, which gets the freshly
    // fetched infobase serializer, the reader and the reading context, then
    // the further arguments.
    template <class Read, class Record, class... Extra>
    void read(Read operation, Record& record, Extra&&... extra) {
        auto factory = fetchSerializer(source_.get());
        (serializer_.get()->*operation)(factory.get(), reader_.get(), &reading_, record, std::forward<Extra>(extra)...);
    }
    // Writes the answer with the serializer's writer into the document.
    template <class Write, class Answer>
    void write(Write operation, ResponseDocument& document, const Answer& answer) {
        auto factory = fetchSerializer(source_.get());
        (serializer_.get()->*operation)(factory.get(), document.writer(), document.serialization(), answer);
    }

    // The answer of a command that acted on the list: status 200 and the
    // written document; then the list is synchronised again and kept under
    // its name, and `beforeFinish` runs, all before the document is finished.
    template <class Write, class Answer, class BeforeFinish>
    void answerActedOn(Write operation, const Answer& answer, host::IContextObject& list,
                       const core::NString& listName, BeforeFinish&& beforeFinish) {
        startAnswer(context_, 200);
        ResponseDocument document(context_);
        write(operation, document, answer);
        list.sync();
        keepList(listName);
        beforeFinish();
        document.close();
    }
    template <class Write, class Answer>
    void answerActedOn(Write operation, const Answer& answer, host::IContextObject& list,
                       const core::NString& listName) {
        answerActedOn(operation, answer, list, listName, [] {});
    }

    zorv::IRequestContext* context() const { return context_; }
    host::IInfoBaseContext* infoBase() const { return infoBase_; }
    host::IUObjectsResolver* resolver() const { return resolver_.get(); }

    // The list the record's reader located; 404 when its name names none.
    host::IContextObject& requireList(const core::ComPtr<host::IContextObject>& list) const;
    // The object at the end of the path from the list: each index gives the
    // child of the object before; 404 for an index without child.
    core::ComPtr<core::IUnknown> walk(host::IContextObject& list, const std::vector<std::uint32_t>& path) const;
    // The list operations of the object the path reached; 400 when it is no list.
    core::ComPtr<host::IObjectList> requireObjectList(core::IUnknown* object) const;
    // Keeps the provider the resolver found under the list's name in the
    // seance's form context.
    void keepList(const core::NString& listName) const;

private:
    zorv::IRequestContext* context_;
    host::IHttpRequest* request_;
    core::ComPtr<xml2::IXmlReader> reader_;
    core::ComPtr<core::IUnknown> target_;
    core::ComPtr<host::ICallSerializers> serializers_;
    core::ComPtr<host::IObjectListSerializer> serializer_;
    core::ComPtr<host::IKeboSource> source_;
    host::IInfoBaseContext* infoBase_;
    core::ComPtr<UObjectsResolver> resolver_;
    core::ComPtr<kebo::IKeboSerializationContext> readingParent_;
    KeboSerializationContext reading_;
};

// Each object along the path is the child of the one before, as a context
// object; null as soon as one has no child for its index.
core::ComPtr<core::IUnknown> walkPath(core::ComPtr<core::IUnknown> object, const std::vector<std::uint32_t>& path);

}  // namespace zorvcore
