/*
 * Moves report settings between the browser and the application in four commands, two that export
 * and two that import. Exports end in the settings object writing itself to the response body;
 * imports turn a document into that object through readSettings, then have the data-composition
 * serializer write it back. The commands share no state: each takes its readers, serializers and
 * contexts from the request and drops them on return. The serializer is a plain pointer obtained
 * from the call serializers, so those are held in a local for as long as it is used.
 */
#include "servers/dcs/DcsSettingsCommands.h"

#include "core/ConfigFiles.h"
#include "host/Multipart.h"
#include "module/HostServices.h"
#include "servers/dcs/DcsCommand.h"
#include "servers/shared/FileDownloadAnswer.h"
#include "servers/shared/UploadRequest.h"

namespace zorvcore {

namespace {

// The largest settings document an import reads.
constexpr std::uint64_t kMaxSettingsDocument = 8u << 20;
// The one format settingsImportWeb offers to the negotiation; the Content-Type header of its
// answer is set separately.
constexpr std::u16string_view kJsonType = u"application/json";

void setOctetStream(host::IHttpResponse* response) { response->setContentType(u"application/octet-stream", {}); }

// The settings object of a settings document: read as one data-object value
// of the type Settings of the settings namespace. A document that holds no
// settings object is refused with 400.
core::ComPtr<host::IDataCompositionSettings> readSettings(zorv::IRequestContext* context,
                                                          core::IRandomAccessStream* document) {
    // Each step of this chain passes a null on instead of failing, so the single check of
    // typeFactory covers a missing factory, type system or type factory alike.
    auto serializer = infoBaseSerializer(context);
    auto types = core::query<kebo::IKeboFactory>(serializer.get());
    auto holder = types ? types->getTypeSystem() : nullptr;
    auto typeFactory = holder ? holder->getTypeFactory() : nullptr;
    if (!typeFactory) throwAssertionFailure("typeFactory != nullptr");

    auto stream = core::createObject<core::IXmlStreamReader>(core::IXmlStreamReader::clsid);
    auto reader = stream.as<xml2::IXmlReader>();
    if (!reader) throwAssertionFailure("xmlReader != nullptr");
    // The limits must be filled in before open, which takes them along with the document. The size
    // bound is 8u << 20, that is 8 * 1,048,576 = 8,388,608 bytes.
    core::XmlReaderSettings settings;
    settings.version = u"1.0";
    settings.maxInputBytes = kMaxSettingsDocument;
    stream->open(document, settings);

    // The type is looked up by namespace and name at run time, since readTypedValue wants its
    // identifier. Not finding it is an internal failure, not the client's, hence an assertion and
    // no 400.
    core::Guid type;
    if (!typeFactory->findType(WString(host::kDataCompositionSettingsNamespacePath),
                               WString(host::kDataCompositionSettingsTypeName), type))
        throwAssertionFailure("settingsType != nullptr");
    // The reading context is given only a raw pointer to its parent, so the parent stays in a
    // local declared before it and is released after it.
    auto parent = serializationParent(context);
    KeboSerializationContext reading(parent.get());
    reading.registerInterface(kebo::IKeboTypeFactory::iid, typeFactory.get());
    auto value = serializer->readTypedValue(reader.get(), &reading, type);
    // The query gives null both for a missing value and for a value of another type, so one test
    // refuses both.
    auto read = core::query<host::IDataCompositionSettings>(value.get());
    if (!read) throw PontrelException(PontrelException::kBadRequest, context->getRequest());
    return read;
}

// The data of the upload's part "file" (a file or a text field); null when it has none.
core::ComPtr<core::IRandomAccessStream> uploadedSettings(const host::MultipartFormData& form) {
    // A file part wins over a text field of the same name; the field is looked at only when no
    // such file was sent.
    if (const auto file = form.files.find(u"file"); file != form.files.end()) return file->second.file;
    WString text;
    if (!form.fields.get(u"file", text)) return nullptr;
    // A text field is turned into a UTF-8 stream so that readSettings can treat both kinds of part
    // alike. Writing leaves the position at the end, and without the seek a reader would start
    // there and find nothing.
    auto stream = core::create_memory_stream();
    core::write_all(stream.get(), text.toUtf8());
    stream->seek(0);
    return stream;
}

}  // namespace

// Reads the settings out of the request's XML with the data-composition serializer, unlike the
// imports, which go through readSettings, and writes them to the body in their stored form. A
// request without an XML reader gets 400.
void DcsSettingsCommands::settingsExport(zorv::IRequestContext* context) {
    DcsCallDescription description(u"settingsExport");
    host::IHttpRequest* request = context->getRequest();
    auto reader = openRequestXmlReader(context);
    if (!reader) throw PontrelException(PontrelException::kBadRequest, request);
    auto serializers = callSerializers(context);
    host::IDataCompositionSerializer* serializer = dataCompositionSerializer(serializers.get());
    auto parent = serializationParent(context);
    KeboSerializationContext reading(KeboSerializationContext::FactorySource{}, reader.get(), parent.get());
    core::ComPtr<host::IDataCompositionSettings> settings;
    serializer->readSettings(settings, infoBaseSerializer(context).get(), reader.get(), &reading);
    if (!settings) throwAssertionFailure("settings != nullptr");
    // The 200 is started only once the settings have been read, so the failures above are raised
    // before any answer begins.
    startAnswer(context, 200);
    host::IHttpResponse* response = context->getResponse();
    setOctetStream(response);
    settings->saveToStream(response->getBodyWriter().get(), 0);
}

// Takes its settings from the running application instead of a request body: the query's key and
// data path tell the managed application which settings to hand over, and the answer is a
// download.
void DcsSettingsCommands::settingsExportWeb(zorv::IRequestContext* context) {
    DcsCallDescription description(u"settingsExportWeb");
    host::IHttpRequest* request = context->getRequest();
    core::NString key;
    WString dataPath;
    // Parameter names match in any letter case and unknown ones are skipped. An absent name leaves
    // its variable empty, and an empty dataPath becomes an empty path.
    for (const auto& [name, value] : request->getQueryParameters().items()) {
        if (name.equalsNoCase(u"rkey")) key = value.toNString();
        else if (name.equalsNoCase(u"dataPath")) dataPath = value;
    }
    const std::vector<host::CompositeID> path = parseDataPath(dataPath);

    auto target = callTarget(context);
    auto application = core::query<host::IManagedApplication>(target->getManagedApplication().get());
    if (!application) throwAssertionFailure("managedApplication != nullptr");
    host::Value exported;
    application->getSettingsForExport(key, path, exported);

    startAnswer(context, 200);
    host::IHttpResponse* response = context->getResponse();
    auto body = response->getBodyWriter();
    setOctetStream(response);
    // The file name is appended to the disposition with the user agent at hand, so the header has
    // to be composed per request.
    core::NString disposition("attachment");
    appendDownloadFileName(disposition, u"settings.xml", request->getUserAgent());
    response->setHeaderById(host::kHeaderContentDisposition, disposition);
    if (auto settings = exported.as<host::IDataCompositionSettings>()) settings->saveToStream(body.get(), 0);
}

// Parses the body completely before the answer starts, so a document without settings can still be
// refused. The same object is then serialized into the response document, which is closed last.
void DcsSettingsCommands::settingsImport(zorv::IRequestContext* context) {
    DcsCallDescription description(u"settingsImport");
    host::IHttpRequest* request = context->getRequest();
    auto body = request->getBody();
    if (!body || body->size() == 0) throw PontrelException(PontrelException::kBadRequest, request);
    auto settings = readSettings(context, body.get());
    auto serializers = callSerializers(context);
    host::IDataCompositionSerializer* serializer = dataCompositionSerializer(serializers.get());
    startAnswer(context, 200);
    ResponseDocument document(context);
    serializer->writeSettings(infoBaseSerializer(context).get(), document.writer(), document.serialization(),
                              settings.get());
    document.close();
}

// Follows settingsImport, but takes the document from a form upload and writes through a
// negotiated text writer instead of a ResponseDocument.
void DcsSettingsCommands::settingsImportWeb(zorv::IRequestContext* context) {
    DcsCallDescription description(u"settingsImportWeb");
    host::IHttpRequest* request = context->getRequest();
    host::MultipartFormData form;
    if (!readUploadForm(context, form)) throw PontrelException(PontrelException::kBadRequest, request);
    auto file = uploadedSettings(form);
    if (!file) throw PontrelException(PontrelException::kBadRequest, request);
    auto settings = readSettings(context, file.get());
    auto serializers = callSerializers(context);
    host::IDataCompositionSerializer* serializer = dataCompositionSerializer(serializers.get());
    host::IHttpResponse* response = context->getResponse();
    response->setStatus(200);

    host::IStreamService& streams = requiredService<host::IStreamService>();
    const WString format = streams.negotiateTextFormat({WString(kJsonType)}, request->getUserAgent());
    if (format.empty()) throw PontrelException(PontrelException::kNotAcceptable, request);
    // The source and the parent context are handed on as raw pointers, so both are kept in locals
    // until the writer has been closed.
    auto source = keboSource(context);
    auto writer = streams.openTextWriter(format, source.get(), response->getBodyWriter().get(), request, {});
    if (!writer) throw PontrelException(PontrelException::kNotAcceptable, request);
    response->setContentType(u"text/html", u"utf-8");
    auto parent = serializationParent(context);
    KeboSerializationContext writing(KeboSerializationContext::FactorySource{}, writer.get(), parent.get());
    serializer->writeSettings(infoBaseSerializer(context).get(), writer.get(), &writing, settings.get());
    writer->close();
}

// Splits on ";" and keeps empty pieces, so a non-empty text with n separators gives n + 1
// identifiers. For "a;b" the first pass finds end = 1 and takes "a", the second starts at 2, finds
// no separator, takes "b" and returns. "a;" gives two entries, the last from an empty piece.
std::vector<host::CompositeID> DcsSettingsCommands::parseDataPath(std::u16string_view text) {
    std::vector<host::CompositeID> path;
    if (text.empty()) return path;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(u';', start);
        host::CompositeID id;
        // The parser's result is not checked: the entry is pushed either way, which keeps each
        // identifier at the position of its piece.
        host::parseCompositeIdText(text.substr(start, end == std::u16string_view::npos ? end : end - start), id);
        path.push_back(std::move(id));
        if (end == std::u16string_view::npos) return path;
        start = end + 1;
    }
}

}  // namespace zorvcore
