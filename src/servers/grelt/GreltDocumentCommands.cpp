// The printing and writing commands of the spreadsheet-document resource.
#include "core/Streams.h"
#include "errors/PontrelException.h"
#include "host/Modules.h"
#include "servers/grelt/GreltCommand.h"
#include "servers/grelt/PontrelGreltServerImpl.h"

namespace zorvcore {

namespace {

using S = host::IGreltSerializer;

// Answers the list the call target's writing filled.
void answerWritten(GreltRequest& request, const host::GreltWriteResult& written) {
    // Starts the 200 answer, writes the list and closes the document; an empty list is written
    // too.
    request.answer([&](S& serializer, host::IDataObjectFactory* factory, ResponseDocument& document) {
        serializer.writeWrite(factory, document.writer(), document.serialization(), written);
    });
}

}  // namespace

// The record names a document, so a resolver is needed to find it while the body is read.
void PontrelGreltServerImpl::print(zorv::IRequestContext* context) {
    GreltRequest request(context, GreltResolver::Created);
    host::GreltPrintParams record;
    request.read(record, &S::readPrint);
    // Must come before the print call, so that the text is made from the document in step with the
    // client.
    syncGreltDocument(record.document.get());
    WString text;
    // Selector 0 takes greltPrint; every other value, such as 1, takes greltPrintOther.
    if (record.selector == 0) request.target().greltPrint(record, text);
    else request.target().greltPrintOther(record, text);
    request.answerValue(calltarget::simpleValue(text).get());
}

// Works without a resolver or a sync, since the record is read with no session document to find.
void PontrelGreltServerImpl::printObj(zorv::IRequestContext* context) {
    GreltRequest request(context, GreltResolver::None);
    host::GreltPrintObjParams record;
    request.read(record, &S::readPrintObj);
    WString text;
    if (record.selector == 0) request.target().greltPrintObj(record, text);
    else request.target().greltPrintObjOther(record, text);
    request.answerValue(calltarget::simpleValue(text).get());
}

// Removes only a value of the request's own seance: another seance's key removes nothing.
void PontrelGreltServerImpl::erasePrintObj(zorv::IRequestContext* context) {
    // Built only to read the record; the call target's operations are not used here.
    GreltRequest request(context, GreltResolver::None);
    host::GreltErasePrintParams record;
    request.read(record, &S::readErasePrintObj);
    requiredService<host::ITempStorageService>().removeById(context->getInfoBaseContext(), record.key);
    // The outcome of the removal is not looked at, so a key that matched nothing also gets 200
    // with no body.
    startAnswer(context, 200);
}

// Serves only pages a document's HTML writing kept for the request's
// seance, sandboxed: any other stored value the client names is 404, so
// that no uploaded file is ever served as a page of the application.
void PontrelGreltServerImpl::getHTML(zorv::IRequestContext* context) {
    // The input is a query parameter, not a body, so no GreltRequest is built: its constructor
    // rejects a request that has no XML reader.
    host::IHttpRequest* request = context->getRequest();
    const core::ParamMap& query = request->getQueryParameters();
    const WString address = core::url_decode(query.value(u"url"), false);
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    auto& storage = requiredService<host::ITempStorageService>();
    if (!storage.hasMark(infoBase, address, WString(host::kGreltHtmlMark)))
        throw PontrelException(PontrelException::kNotFound, request);
    core::ComPtr<core::IUnknown> stored;
    storage.getFiles(stored, infoBase, address, true);
    const auto binary = core::query<core::IBinaryDataValue>(stored.get());
    // A marked value that is not binary data gets the same 404 as an unmarked one.
    if (!binary) throw PontrelException(PontrelException::kNotFound, request);
    const core::ComPtr<core::IRandomAccessStream> source = binary->getStream();
    host::IHttpResponse* response = context->getResponse();
    // Status and headers are set before the body stream is written, because HTTP sends them ahead
    // of the body.
    response->setStatus(200);
    response->setContentType(u"text/html", u"utf-8");
    // With no allow tokens, the browser gives the page an opaque origin and runs no scripts in it.
    response->setHeader("Content-Security-Policy", u"sandbox");
    const core::ComPtr<core::IRandomAccessStream> body = response->getBodyStream();
    core::write_all(body.get(), core::read_all(source.get()));
}

void PontrelGreltServerImpl::write(zorv::IRequestContext* context) {
    GreltRequest request(context, GreltResolver::Created);
    host::GreltWriteParams record;
    request.read(record, &S::readWrite);
    // Set before the path is walked, so that the early return below still leaves a 200 with no
    // body.
    startAnswer(context, 200);
    core::ComPtr<host::IContextObject> node = core::query<host::IContextObject>(record.document.get());
    core::ComPtr<core::IUnknown> value(node.get());
    // Each index picks a child of the object reached so far: path {2, 0} takes child 2 of the
    // document, then child 0 of that. An empty path writes the document itself.
    for (const std::uint32_t index : record.path) {
        // A path through an object that holds no others answers nothing.
        if (!node) return;
        // The child is kept in value because node turns null when the child is not an
        // IContextObject. Such a child may end the path; only a further index makes the loop
        // return.
        value = node->getChild(index);
        node = core::query<host::IContextObject>(value.get());
    }
    host::GreltWriteResult written;
    // A null value skips the writing, and the empty list is still answered.
    if (value) {
        const auto document = core::query<host::IGreltDocument>(value.get());
        request.target().greltWrite(document.get(), record.id, record.fileName, record.format, record.flag,
                                    record.options.get(), written);
    }
    answerWritten(request, written);
}

void PontrelGreltServerImpl::writeObj(zorv::IRequestContext* context) {
    GreltRequest request(context, GreltResolver::None);
    host::GreltWriteObjParams record;
    request.read(record, &S::readWriteObj);
    host::GreltWriteResult written;
    // The document travels in the record itself; a value of another kind leaves the list empty,
    // and that is what gets answered.
    if (const auto document = record.value.as<host::IGreltDocument>())
        request.target().greltWrite(document.get(), record.id, record.fileName, record.format, record.flag,
                                    record.options.get(), written);
    answerWritten(request, written);
}

}  // namespace zorvcore
