/*
 * Turns one uploaded file into a document object in the temporary storage, or connects it as an
 * external object, and answers with one line of separated fields. openDocument checks method and
 * session, reads the form, and settles the kind from the docType field or else from the file's
 * extension. Kinds known to findExternalObjectKind go through connectDocument; the rest are built
 * by readDocument and stored with putValue. The form's options are read before the file, because
 * they decide how its bytes are decoded.
 */
#include "servers/root/OpenDocumentCommand.h"

#include <algorithm>

#include "answers/HexPairStream.h"
#include "answers/ResponsePreparation.h"
#include "core/Text.h"
#include "core/Url.h"
#include "core/Value.h"
#include "errors/PontrelException.h"
#include "host/Charts.h"
#include "host/Files.h"
#include "host/Grelt.h"
#include "module/ZorvModule.h"
#include "servers/root/DocumentData.h"
#include "servers/root/DocumentEncoding.h"
#include "servers/root/ExternalObjects.h"
#include "servers/root/RootCommandSupport.h"
#include "servers/shared/HtmlText.h"
#include "servers/shared/UploadRequest.h"

namespace zorvcore {
namespace {

// The kinds chosen by a file's extension; any other extension, or none, is a text.
struct ExtensionKind {
    // Written with its leading dot, the form in which the extension from split_path is compared.
    const char16_t* extension;
    // Takes the place of docType when the form gives none, so it also becomes the first field of
    // the answer.
    const char16_t* kind;
};
constexpr ExtensionKind kExtensionKinds[] = {
    {u".epf", u"processing"}, {u".erf", u"report"},  {u".grl", u"grl"},   {u".xls", u"xls"},
    {u".xlsx", u"xlsx"},      {u".ods", u"ods"},     {u".grs", u"grs"},   {u".geo", u"geoscheme"},
    {u".bmp", u"image"},      {u".gif", u"image"},   {u".ico", u"image"}, {u".jpeg", u"image"},
    {u".jpg", u"image"},      {u".png", u"image"},   {u".tif", u"image"}, {u".tiff", u"image"},
    {u".svg", u"image"},
};

// The first entry that matches without regard to case decides: "Plan.XLSX" yields xlsx. "notes.md"
// matches nothing and yields txt, so a file of an unknown extension is read as text rather than
// refused.
core::WString kindOfFileName(const core::WString& fileName) {
    const core::WString extension = core::split_path(fileName).extension;
    for (const ExtensionKind& e : kExtensionKinds)
        if (extension.equalsNoCase(e.extension)) return e.kind;
    return u"txt";
}

// A missing field comes back as an empty string, so callers can't tell it from an empty one;
// readFields calls get itself for lineSeparator, where the difference counts.
core::WString formField(const host::MultipartFormData& form, std::u16string_view name) {
    core::WString value;
    form.fields.get(name, value);
    return value;
}

// The fields of the request that choose how the file is read.
struct OpenDocumentFields {
    // Empty when the client names no kind; the file name's extension then decides.
    core::WString docType;
    core::WString locale;
    core::WString encodingName;
    std::uint32_t encodingCode = kEncodingNone;
    // Keeps the default unless the form has the field; a field that is present but empty replaces
    // it.
    core::NString lineSeparator{core::kDefaultLineSeparator};
    // Set when the form's "base64" field equals "true"; the file then passes through
    // decodeHexPairFile before it is read.
    bool hexPairs = false;
    core::Guid storageId;
};

OpenDocumentFields readFields(const host::MultipartFormData& form, host::IHttpRequest* request) {
    OpenDocumentFields fields;
    fields.docType = formField(form, u"docType");
    fields.locale = documentLocale(formField(form, u"locale"));
    fields.encodingName = formField(form, u"encodingName");
    fields.encodingCode = encodingCodeOfTerm(formField(form, u"encodingEnum"));
    core::WString separator;
    if (form.fields.get(u"lineSeparator", separator)) fields.lineSeparator = separator.toNString();
    fields.hexPairs = formField(form, u"base64") == u"true";
    const core::WString storageId = formField(form, u"storageId");
    // Without an id the document gets a fresh one. An id that is given but can't be parsed is
    // refused rather than replaced, so a document isn't filed under an id the client did not ask
    // for.
    if (storageId.empty()) fields.storageId = core::create_UUID();
    else if (!core::from_string(std::u16string_view(storageId), fields.storageId))
        throw PontrelException(PontrelException::kBadRequest, request);
    return fields;
}

// Control characters would break the answer's fields apart.
bool hasControlCharacter(const core::WString& text) {
    // The range below 0x20 includes U+0008, the answer's field separator: a file name holding it
    // would read as two fields. 0x7F is the DEL character.
    return std::any_of(text.begin(), text.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; });
}

// A null object is raised as an assertion failure here, which lets readDocument use the result
// without a test of its own.
template <class I>
core::ComPtr<I> createDocument(const core::Guid& clsid) {
    auto object = core::createObject<I>(clsid);
    if (!object) throwAssertionFailure("documentClass != nullptr");
    return object;
}

// The document object of the file by its kind; null for a kind the command does not open.
core::ComPtr<core::IUnknown> readDocument(const core::WString& kind, core::IRandomAccessStream* file,
                                          const OpenDocumentFields& fields, core::WString& encodingRead) {
    // The four spreadsheet formats fill the same document class; only the reading call differs.
    if (kind.equalsNoCase(u"grl") || kind.equalsNoCase(u"xls") || kind.equalsNoCase(u"xlsx") ||
        kind.equalsNoCase(u"ods")) {
        auto document = createDocument<host::IGreltDocument>(host::kGreltDocumentClsid);
        if (kind.equalsNoCase(u"grl")) document->read(file, true);
        else if (kind.equalsNoCase(u"xls")) document->importXls(file, 0);
        else if (kind.equalsNoCase(u"xlsx")) document->importXlsx(file, 0);
        else document->importOds(file, 0);
        return document;
    }
    const bool text = kind.equalsNoCase(u"txt");
    if (text || kind.equalsNoCase(u"oemtxt")) {
        // For "txt" the form's encoding code and name take part in the choice, together with the
        // locale's ANSI code page. "oemtxt" disregards both form fields and takes the locale's OEM
        // code page.
        const core::NString encoding =
            text ? encodingOfCode(fields.encodingCode, fields.locale, core::ansiCodePage(fields.locale),
                                  fields.encodingName)
                 : core::oemCodePage(fields.locale);
        // Null ends in the caller's bad request, just as for an unknown kind, and no stream has
        // been opened with the encoding yet.
        if (!core::isKnownEncoding(encoding)) return nullptr;
        core::InputFileStream in(file, encoding, text, fields.lineSeparator);
        const core::WString content = in.readAll();
        // Asked of the stream after the read, so the answer names the encoding the stream reports,
        // not the one requested. No other branch sets it, which is why only texts get a fourth
        // answer field.
        encodingRead = in.encoding().toWString();
        return core::ComPtr<core::IUnknown>(core::create_text_value(content).get());
    }
    // The scheme takes its content from the reader, so the file must be read before takeContent.
    if (kind.equalsNoCase(u"grs")) {
        auto reader = createDocument<host::IGraphicalSchemeReader>(host::kGraphicalSchemeReaderClsid);
        reader->read(file);
        auto scheme = createDocument<host::IGraphicalScheme>(host::kGraphicalSchemeClsid);
        scheme->takeContent(reader.get());
        return scheme;
    }
    if (kind.equalsNoCase(u"geoscheme")) {
        auto scheme = createDocument<host::IGeoScheme>(host::kGeoSchemeClsid);
        scheme->read(file);
        return scheme;
    }
    if (kind.equalsNoCase(u"image")) {
        auto picture = createDocument<host::IPictureObject>(host::kPictureObjectClsid);
        picture->setPicture(core::QelPicture(core::QelPicture::kObject, core::create_qel_picture_direct(file)));
        return picture;
    }
    // The client may send any text as docType, so this is reached by, say, "pdf".
    return nullptr;
}

// Connects an external data processor or report; the answer line's fields.
core::WString connectDocument(zorv::IRequestContext* context, host::IInfoBaseContext* infoBase,
                              const ExternalObjectKindInfo& kind, const core::WString& docType,
                              const host::MultipartFile& file) {
    // Comes before the connection, so a user without the right does not get the file connected at
    // all.
    requireExternalObjectRight(context, infoBase, kind);
    core::ComPtr<host::IExternalObjectConnection> connection;
    try {
        connection = connectExternalObject(infoBase, kind, file);
    } catch (const backend::ExtMDException& e) {
        // The exception object travels along, so the cause isn't lost when the failure is answered
        // as forbidden.
        throw PontrelException(PontrelException::kForbidden, context->getRequest(), core::WString(),
                               e.exceptionObject());
    }
    if (!connection) throwAssertionFailure("connection != nullptr");
    // The second field joins type name and object name with a dot: kind K, type T, name Prices and
    // version 1.2 give the fields K, T.Prices and 1.2.
    return docType + kDocumentFieldSeparator + externalObjectTypeName(connection.get(), 0) + u"." + connection->getName() +
           kDocumentFieldSeparator + host::objectVersionToString(connection->getVersion());
}

}  // namespace

void OpenDocumentCommand::openDocument(PontrelInfoBaseServerImpl&, PathSegmentIterator&,
                                       zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    requireMethod(context, {host::kMethodPost});
    requireSession(context);
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    // Read before any work, so that the same value can be set again once the answer is written.
    const std::uint32_t requestState = infoBase->getRequestState();

    host::MultipartFormData form;
    if (!readUploadForm(context, form)) throw PontrelException(PontrelException::kBadRequest, request);
    const OpenDocumentFields fields = readFields(form, request);
    const auto part = form.files.find(u"file");
    // Past this test the part has a stream, which the decoding and both branches below rely on.
    if (part == form.files.end() || !part->second.file) throw PontrelException(PontrelException::kBadRequest, request);
    host::MultipartFile file = part->second;
    // Holds for external objects too, though only the storage branch puts the file name into the
    // answer.
    if (hasControlCharacter(file.fileName)) throw PontrelException(PontrelException::kBadRequest, request);
    // Must precede both branches, since each reads the stream as the bytes of the file itself.
    if (fields.hexPairs) file.file = decodeHexPairFile(file.file.get());
    // The client's docType wins over the extension: "oemtxt" sent with "a.png" is read as text.
    const core::WString docType = fields.docType.empty() ? kindOfFileName(file.fileName) : fields.docType;

    core::WString line;
    if (const ExternalObjectKindInfo* kind = findExternalObjectKind(docType)) {
        line = connectDocument(context, infoBase, *kind, docType, file);
    } else {
        core::WString encodingRead;
        core::ComPtr<core::IUnknown> document;
        try {
            document = readDocument(docType, file.file.get(), fields, encodingRead);
        } catch (const core::FileException& e) {
            // A file that is no document of its kind is the client's fault.
            throw PontrelException(PontrelException::kBadRequest, request, core::WString(), e.exceptionObject());
        }
        // Null stands for an unknown kind as well as for a text encoding that isn't known.
        if (!document) throw PontrelException(PontrelException::kBadRequest, request);
        auto* storage = core::queryService<host::ITempStorageService>();
        if (!storage) throwAssertionFailure("tempStorage != nullptr");
        core::WString address;
        try {
            // putValue fills address, which the client gets as the second field.
            storage->putValue(infoBase, address, fields.storageId, document.get(), core::WString());
        } catch (const host::TempStorageException&) {
            throw PontrelException(PontrelException::kBadRequest, request);
        }
        line = docType + kDocumentFieldSeparator + address + kDocumentFieldSeparator + file.fileName;
        if (!encodingRead.empty()) line += kDocumentFieldSeparator + encodingRead;
    }

    host::IHttpResponse* response = context->getResponse();
    response->setStatus(200);
    // The line carries the client's own file name and is sent as HTML, so markup characters in it
    // have to be escaped.
    writeTextBody(response, escapeHtmlText(line), u"text/html");
    infoBase->setRequestState(requestState);
}

}  // namespace zorvcore
