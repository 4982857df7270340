/*
 * Takes a picture from the client, puts it into the picture store of its formatted document and
 * answers with the URL the store gave it. One command reads a record, which holds the picture or
 * the address of an earlier upload, and answers with the same kind of record. The other reads a
 * multipart form and answers with the URL as plain text. Both bring the picture into the same
 * record and pass it to storePicture, which replaces the data with the URL, so the answer must be
 * written after it.
 */
#include "servers/forms/FormattedDocumentPictureCommands.h"

#include "answers/CallDescriptionScope.h"
#include "answers/HexPairStream.h"
#include "answers/KeboSerializationContext.h"
#include "answers/NamespacePaths.h"
#include "answers/PlatformObjects.h"
#include "answers/ResponseDocument.h"
#include "answers/ResponsePreparation.h"
#include "answers/ServerCallDescriptionFactory.h"
#include "core/Numeric.h"
#include "core/Params.h"
#include "errors/PontrelException.h"
#include "host/Application.h"
#include "host/Http.h"
#include "host/Multipart.h"
#include "servers/forms/FormBody.h"
#include "servers/forms/FormRequest.h"

namespace zorvcore {
namespace {

// A picture that the record carries as data.
core::QelPicture dataPicture(core::ComPtr<core::IQelPicture> picture) {
    // The kObject tag marks the content as held in memory; storePicture later replaces it with a
    // kUrl picture.
    return core::QelPicture(core::QelPicture::kObject, std::move(picture));
}

core::ComPtr<zorv::IServerCallDescription> storingDescription() {
    return serverCallDescriptions().createTermPair(terms::System, terms::GetChoiceData);
}

// Puts the record's picture into the picture store of its formatted
// document; the record then names the stored picture by its URL.
void storePicture(zorv::IRequestContext* context, host::PutFormattedDocumentPictureParam& param) {
    auto application = FormRequest::managedApplication(context);
    core::ComPtr<core::IUnknown> found;
    // The store is chosen from the whole record, so this must run before the identifiers are
    // cleared below.
    application->getFormattedDocumentPictureStore(found, param);
    auto store = core::query<host::IFormattedDocumentPictureStore>(found.get());
    if (!store) throwAssertionFailure("formattedDocumentPictureStore != nullptr");
    WString url;
    store->putPicture(param.vid, param.pid, param.picture, url, context->getSessionId());
    param.picture = core::QelPicture(core::URL(url), core::QelPicture::kUrl);
    // Both identifiers have served their purpose in putPicture. They are reset so that a record
    // written back to the client names the picture by its URL alone.
    param.vid = {};
    param.pid = 0;
}

// The picture of an uploaded file: its content as it stands, or decoded
// from the two-characters-per-byte text.
core::ComPtr<core::IQelPicture> uploadedPicture(core::IRandomAccessStream* file, bool encoded) {
    if (!encoded) return core::create_qel_picture_with_copy_file(file);
    auto memory = getComponent(core::kMemoryStreamClsid);
    if (!memory) throwAssertionFailure("memoryStream != nullptr");
    // The upload is only read and the memory stream only written, so each is asked for just the
    // interface it needs; either one missing is an internal failure.
    auto in = core::query<core::IInputStream>(file);
    auto out = core::query<core::IOutputStream>(memory.get());
    if (!in || !out) throwAssertionFailure("pictureStreams != nullptr");
    decodeHexPairStream(in, out);
    // Decoding leaves the position behind the last byte, so without this rewind the picture would
    // be read from the end. Four characters of text, for example, leave two bytes and the position
    // at 2.
    memory->seek(0);
    return core::create_qel_picture_direct(memory.get());
}

std::uint32_t pictureNumber(const WString& text) {
    // The number passes through 64 bits and keeps its low 32: 7 stays 7, and 4294967297 becomes 1.
    const std::int64_t number = core::Numeric::fromString(text).toInt64();
    return static_cast<std::uint32_t>(number);
}

void readUuidField(const core::ParamMap& fields, std::u16string_view name, core::Guid& target) {
    WString text;
    core::Guid parsed{};
    // Parsed into a local first, so a missing or malformed field leaves the target's earlier value
    // untouched.
    if (fields.get(name, text) && core::from_string(std::u16string_view(text), parsed)) target = parsed;
}

}  // namespace

void FormattedDocumentPictureCommands::putFormattedDocumentPicture(zorv::IRequestContext* context) {
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    FormBody body(context);
    auto serializers = callSerializers(context);
    auto forms = FormRequest::formsSerializer(*serializers);
    auto source = keboSource(context);
    host::PutFormattedDocumentPictureParam param;
    forms->readPutFormattedDocumentPicture(fetchSerializer(source.get()).get(), body.reader(), body.context(), param);

    // A picture uploaded before comes from the seance's temporary storage.
    if (param.picture.isEmpty() && !param.address.empty()) {
        // Reached only when the record has an address and no picture; a picture sent along wins
        // over the address. The address is decoded first because the storage is asked for it in
        // plain form.
        param.address = core::url_decode(param.address);
        core::ComPtr<core::IUnknown> stored;
        requiredService<host::ITempStorageService>().getFiles(stored, infoBase, param.address, true);
        param.picture = dataPicture(core::create_qel_picture_with_copy_file(stored.get()));
    }

    CallDescriptionScope description(storingDescription());
    storePicture(context, param);
    // Cleared after storing, so the answer does not repeat the temporary address beside the URL.
    param.address.clear();

    startAnswer(context, 200);
    ResponseDocument document(context);
    document.begin(serializers.get(), namespaces::kWs, u"PutFormattedDocumentPictureParam");
    forms->writePutFormattedDocumentPicture(fetchSerializer(source.get()).get(), document.writer(),
                                            document.serialization(), param);
    document.end(serializers.get());
}

void FormattedDocumentPictureCommands::putFormattedDocumentPictureFile(zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    auto body = request->getBody();
    if (!body) throw PontrelException(PontrelException::kBadRequest, request);
    auto* parser = host::getMultipartFormParser();
    if (!parser) throwAssertionFailure("multipartFormParser != nullptr");
    core::NString contentType;
    // The multipart boundary is a parameter of this header, so the parser needs it to split the
    // body.
    request->getHeaderById(host::kHeaderContentType, contentType);
    host::MultipartFormData form;
    parser->parse(form, body.get(), contentType);

    host::PutFormattedDocumentPictureParam param;
    // Shared by the pid and base64 fields. Each use follows a successful get, so a value left from
    // pid is never compared in place of a missing base64 field.
    WString text;
    if (form.fields.get(u"pid", text)) param.pid = pictureNumber(text);
    readUuidField(form.fields, u"id", param.id);
    readUuidField(form.fields, u"vid", param.vid);
    // Only the exact text counts: any other spelling sends the file as it stands.
    const bool encoded = form.fields.get(u"base64", text) && text == u"true";
    const auto file = form.files.find(u"file");
    // A form without the file part, or with a part that has no stream, is the client's error and
    // gets a bad request, not an internal failure.
    if (file == form.files.end() || !file->second.file) throw PontrelException(PontrelException::kBadRequest, request);
    param.picture = dataPicture(uploadedPicture(file->second.file.get(), encoded));

    CallDescriptionScope description(storingDescription());
    storePicture(context, param);

    host::IHttpResponse* response = context->getResponse();
    response->setStatus(200);
    // By now storePicture has replaced the data with the stored picture's URL, so url() is the
    // address the client needs.
    writeTextBody(response, param.picture.url().toString(), u"text/plain");
}

}  // namespace zorvcore
