/*
 * Moves values between requests and the temporary storage, stores uploads and builds archives. XML
 * bodies are read through RequestDocument inside an inner block, so the reader is gone before the
 * storage or archive work begins; uploads arrive as forms instead. Single results leave through
 * writeSingleValue. The commands that write a document do their storage work before startAnswer,
 * so that a failure can still choose another status.
 */
#include "servers/files/FilesResourceCommands.h"

#include "answers/CallDescriptionScope.h"
#include "answers/HexPairStream.h"
#include "answers/KeboSerializationContext.h"
#include "answers/PathSegmentIterator.h"
#include "answers/ResponseDocument.h"
#include "answers/ServerCallDescriptionFactory.h"
#include "core/Value.h"
#include "errors/PontrelException.h"
#include "host/Application.h"
#include "host/Files.h"
#include "module/ZorvModule.h"
#include "servers/shared/FileParts.h"
#include "servers/shared/FilesArchive.h"
#include "servers/shared/FormsText.h"
#include "servers/shared/SessionRequirement.h"
#include "servers/shared/UploadFields.h"
#include "servers/shared/UploadRequest.h"

namespace zorvcore {
namespace {

// Each pair gives an operation's English and Russian names; systemDescription places it under the
// System term for the call description.
constexpr TermPair kPutToTempStorage{u"PutToTempStorage", u"ПоместитьВоВременноеХранилище"};
constexpr TermPair kGetFromTempStorage{u"GetFromTempStorage", u"ПолучитьИзВременногоХранилища"};
constexpr TermPair kDeleteFromTempStorage{u"DeleteFromTempStorage", u"УдалитьИзВременногоХранилища"};
constexpr TermPair kPutFiles{u"PutFiles", u"ПоместитьФайлы"};

// The format codes of single values in answers.
constexpr std::int32_t kAddressFormat = 0;
constexpr std::int32_t kStoredValueFormat = 2;

core::ComPtr<zorv::IServerCallDescription> systemDescription(const TermPair& operation) {
    return serverCallDescriptions().createTermPair(terms::System, operation);
}

// The body as a data-object document: its reader and the reading context
// under the request's serialisation parent; 400 without a body.
class RequestDocument {
public:
    // openReader throws when there is no body, before the parent and the context are made, so a
    // constructed object has a reader.
    explicit RequestDocument(zorv::IRequestContext* context)
        : reader_(openReader(context)),
          parent_(serializationParent(context)),
          context_(KeboSerializationContext::FactorySource{}, reader_.get(), parent_.get()) {}
    xml2::IXmlReader* reader() const { return reader_.get(); }
    kebo::IKeboSerializationContext* context() { return &context_; }
    // The reader's type factory; null when it has none.
    kebo::IKeboTypeFactory* typeFactory() {
        // The static cast checks nothing at run time: the identifier asked for and the type cast
        // to must name the same interface.
        return static_cast<kebo::IKeboTypeFactory*>(context_.findInterface(kebo::IKeboTypeFactory::iid));
    }

private:
    static core::ComPtr<xml2::IXmlReader> openReader(zorv::IRequestContext* context) {
        auto reader = openRequestXmlReader(context);
        if (!reader) throw PontrelException(PontrelException::kBadRequest, context->getRequest());
        return reader;
    }
    // The order of these members matters. They are initialised as declared, and context_ takes
    // plain pointers from the two above it, so it must be built last; it is also destroyed first.
    core::ComPtr<xml2::IXmlReader> reader_;
    core::ComPtr<kebo::IKeboSerializationContext> parent_;
    KeboSerializationContext context_;
};

// Asks the call's serializer for the files interface; a missing one is an internal failure, not a
// fault of the request, so callers need no null check.
core::ComPtr<host::IFilesSerializer> filesSerializer(zorv::IRequestContext* context) {
    auto serializer = core::query<host::IFilesSerializer>(callSerializers(context)->getFilesSerializer().get());
    if (!serializer) throwAssertionFailure("filesSerializer != nullptr");
    return serializer;
}

host::ITempStorageService& tempStorage() { return requiredService<host::ITempStorageService>(); }

// Writes a single value as the answer's document; a content type given
// replaces the one the document's writer names.
void writeSingleValue(zorv::IRequestContext* context, core::IUnknown* value, std::int32_t format,
                      std::u16string_view contentType = {}) {
    ResponseDocument document(context);
    // This has to follow the construction of the document, whose writer names a content type of
    // its own that would otherwise remain.
    if (!contentType.empty()) context->getResponse()->setContentType(WString(contentType), u"utf-8");
    auto serializers = callSerializers(context);
    auto valueSerializer = serializers->getCommonSerializer(document.typeFactory());
    infoBaseSerializer(context)->writeValue(document.writer(), document.serialization(), value,
                                            valueSerializer.get(), format);
    document.close();
}

// writeSingleValue takes an object, so the address is wrapped as a text value first.
void writeAddress(zorv::IRequestContext* context, const WString& address, std::int32_t format) {
    auto text = core::create_text_value(address);
    writeSingleValue(context, text.get(), format);
}

// The temporary-storage address of the identifier in the first path segment; 404 without one.
WString addressOfFirstSegment(zorv::IRequestContext* context) {
    // Only the first segment counts: for abc/x the result is the storage prefix followed by abc.
    PathSegmentIterator path(context->getRelativePath());
    if (!path.next()) throw PontrelException(PontrelException::kNotFound, context->getRequest());
    return WString(host::kTempStorageAddressPrefix) + path.segmentText();
}

// The uploaded file decoded from the two-characters-per-byte text, in a
// temporary file (an upload may be large).
core::ComPtr<core::IUnknown> decodedFile(core::IUnknown* value) {
    // Returns null for a value that is not binary data. Two characters make one byte, so a text of
    // ten characters yields a file of five bytes.
    auto binary = core::query<core::IBinaryDataValue>(value);
    if (!binary) return nullptr;
    const auto file = decodeHexPairFile(binary->getStream().get());
    return core::ComPtr<core::IUnknown>(core::create_binary_data_val(file.get()));
}

}  // namespace

// Reads the lookup parameters from the body and asks the storage for the file's address, by number
// or by key object.
void FilesResourceCommands::GetInfoBaseFileURL(zorv::IRequestContext* context) {
    host::InfoBaseFileUrlParams params;
    {
        RequestDocument body(context);
        filesSerializer(context)->readInfoBaseFileUrlParams(infoBaseSerializer(context).get(), body.reader(),
                                                            body.context(), params);
    }
    WString address;
    bool found = false;
    // A key that reads as a number takes the lookup by number; any other key is passed on as the
    // object it is.
    if (core::Numeric number; host::Value(params.key).getNumeric(number))
        found = tempStorage().getInfoBaseFileUrlByNumber(params.value.get(), params.text, number, address);
    else
        found = tempStorage().getInfoBaseFileUrl(params.value.get(), params.text, params.key.get(), address);
    // A file that is not found gives a bare status: the return comes before startAnswer, so no
    // document is written.
    if (!found) {
        context->getResponse()->setStatus(PontrelException::kNotAcceptable);
        return;
    }
    startAnswer(context, 200);
    writeAddress(context, address, kAddressFormat);
}

// Stores one value from an XML body. The path carries the owner's UUID and optionally an
// identifier: owner/abc leads to the address made of the storage prefix and abc.
void FilesResourceCommands::PutToTempStorage(zorv::IRequestContext* context) {
    CallDescriptionScope description(systemDescription(kPutToTempStorage));
    host::IHttpRequest* request = context->getRequest();
    PathSegmentIterator path(context->getRelativePath());
    if (!path.next()) throw PontrelException(PontrelException::kNotFound, request);
    core::Guid ownerId{};
    if (!core::from_string(path.segment(), ownerId)) throw PontrelException(PontrelException::kBadRequest, request);
    WString address;
    if (path.next()) address = WString(host::kTempStorageAddressPrefix) + path.segmentText();

    core::ComPtr<core::IUnknown> value;
    {
        // The value is declared outside this block because it must outlive the reader and context
        // it was read with.
        RequestDocument body(context);
        auto valueSerializer = callSerializers(context)->getCommonSerializer(body.typeFactory());
        value = infoBaseSerializer(context)->readValue(body.reader(), body.context(), valueSerializer.get(), 0);
    }
    try {
        tempStorage().putValue(context->getInfoBaseContext(), address, ownerId, value.get(), WString());
    } catch (const host::TempStorageException& e) {
        // A refusal by the storage becomes a bad request that keeps its description and inner
        // exception; the form upload in FilesDefaultHandlers turns the same exception into a file
        // error instead.
        throw PontrelException(PontrelException::kBadRequest, request, e.description(), e.inner());
    }
    startAnswer(context, 200);
    // Sends back the variable that was given to putValue, whether or not the path named an
    // address.
    writeAddress(context, address, kAddressFormat);
}

void FilesResourceCommands::GetFromTempStorage(zorv::IRequestContext* context) {
    CallDescriptionScope description(systemDescription(kGetFromTempStorage));
    const WString address = addressOfFirstSegment(context);
    core::ComPtr<core::IUnknown> value;
    // Two cases count as not found: the storage reports failure, or it reports success but leaves
    // the value null.
    if (!tempStorage().getValue(context->getInfoBaseContext(), address, value, nullptr) || !value)
        throw PontrelException(PontrelException::kNotFound, context->getRequest());

    const ResponseCachePolicy policy(host::kCachePolicyNoStoreNoCache, 0);
    startAnswer(context, 200, nullptr, &policy);
    // Binary data is sent as it is stored, never compressed.
    if (core::query<core::IBinaryDataValue>(value.get()))
        context->getResponse()->setContentEncoding(host::kEncodingNone);
    // The stored value is written in its own format, and text/plain replaces the content type of
    // the document's writer.
    writeSingleValue(context, value.get(), kStoredValueFormat, u"text/plain");
}

// The outcome is told by the status alone, 200 or kNotAcceptable; no body is written.
void FilesResourceCommands::RemoveFromTempStorage(zorv::IRequestContext* context) {
    CallDescriptionScope description(systemDescription(kDeleteFromTempStorage));
    const WString address = addressOfFirstSegment(context);
    const bool removed = tempStorage().removeValue(context->getInfoBaseContext(), address);
    context->getResponse()->setStatus(removed ? 200 : PontrelException::kNotAcceptable);
}

// Stores an upload whole or as one part of a larger file. The steps run from cheap to costly:
// session, form, fields, decoding, storing.
void FilesResourceCommands::SaveFileEx(zorv::IRequestContext* context) {
    CallDescriptionScope description(systemDescription(kPutFiles));
    host::IHttpRequest* request = context->getRequest();
    // The session check comes before the form is read, so a request it refuses does not have its
    // upload parsed.
    requireSession(context);
    host::MultipartFormData form;
    if (!readUploadForm(context, form)) throw PontrelException(PontrelException::kBadRequest, request);
    UploadFields fields;
    if (!fields.readSaveFileFields(form.fields)) throw PontrelException(PontrelException::kBadRequest, request);
    auto value = uploadedFile(form);
    // Despite its name, the base64 field selects the decoding of two characters per byte. The
    // value may be null from here on, when the form has no file or the file is not binary data,
    // and is passed on that way.
    if (value && fields.base64) value = decodedFile(value.get());
    // The fields and the file have been taken out by now, so the form is emptied to let go of what
    // it alone still holds before the parts are stored.
    form = {};
    const std::int32_t result =
        storeOrAssembleFileParts(context->getInfoBaseContext(), fields.prefix, fields.storageId, fields.url, value,
                                 fields.useParts, fields.clear, fields.isLast, fields.part);
    // The result code is not interpreted here; answerFilePartsResult turns it, together with the
    // address, into the response.
    answerFilePartsResult(context, result, fields.url);
}

void FilesResourceCommands::SaveFilesToArchive(zorv::IRequestContext* context) {
    host::FilesArchiveParams params;
    {
        RequestDocument body(context);
        filesSerializer(context)->readFilesArchiveParams(infoBaseSerializer(context).get(), body.reader(),
                                                         body.context(), params);
    }
    WString address;
    // The address is used only when the archive was built; a failure leaves through the exception,
    // with the module's message text, before any document is started.
    if (!buildFilesArchive(params.storageId, context, params.entries, address)) {
        context->getResponse()->setStatus(PontrelException::kNotAcceptable);
        throw PontrelException(PontrelException::kConflict, context->getRequest(),
                               formsText("IDS_FILES_ARCHIVEERROR"));
    }
    startAnswer(context, 200);
    // The archive's address goes out in the stored-value format, unlike the addresses of the other
    // commands, which use kAddressFormat.
    writeAddress(context, address, kStoredValueFormat);
}

}  // namespace zorvcore
