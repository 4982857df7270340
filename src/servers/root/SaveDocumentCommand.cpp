/*
 * Writes a document of the client's session to one or more files and answers with a list of names
 * and storage addresses. saveDocument parses the request text into a field map, wraps it in a
 * SaveRequest, picks a writer by docType, resolves the document's value and hands both to the
 * writer. Each writer checks the value's type, produces its files and adds an entry per file to
 * the SaveRequest. The collected answer is sent after the writer has returned, so a failure midway
 * sends no partial list.
 */
#include "servers/root/SaveDocumentCommand.h"

#include "answers/ResponseDocument.h"
#include "core/Params.h"
#include "core/Text.h"
#include "core/Url.h"
#include "core/Value.h"
#include "errors/PontrelException.h"
#include "host/Charts.h"
#include "host/Documents.h"
#include "host/Files.h"
#include "host/Grelt.h"
#include "host/RequestServices.h"
#include "module/ZorvModule.h"
#include "servers/root/DocumentData.h"
#include "servers/root/DocumentEncoding.h"
#include "servers/root/RootCommandSupport.h"

namespace zorvcore {
namespace {

// The largest request text read when the host sets no upload limit.
constexpr std::uint64_t kDefaultBodyLimit = std::uint64_t(1) << 30;

// The formats of formatted documents: the format given to the document and
// whether the "fse" flag reaches it.
struct FormattedFormat {
    const char16_t* name;
    std::int32_t code;
    // When false, the document isn't told of the flag, though the flag still shapes the names in
    // the answer.
    bool takesFlag;
};
constexpr FormattedFormat kFormattedFormats[] = {
    {u"txt", host::kFormattedDocumentText, false},
    {u"ansitxt", host::kFormattedDocumentAnsiText, false},
    {u"html", host::kFormattedDocumentHtml, true},
    {u"pdf", host::kFormattedDocumentPdf, true},
};

// A save request on its way: its fields, its owner id and its answer.
class SaveRequest {
public:
    SaveRequest(zorv::IRequestContext* context, host::IInfoBaseContext* infoBase, DocumentFieldMap fields)
        : context_(context), infoBase_(infoBase), fields_(std::move(fields)) {
        // The members are initialised before the body runs, so find may already search fields_.
        // Without a "formId" field the owner id keeps its default value.
        if (const core::WString* id = find(u"formId")) core::from_string(std::u16string_view(*id), ownerId_);
    }

    // Null means that the field is absent; text() turns that into an empty string for callers that
    // needn't know the difference.
    const core::WString* find(std::u16string_view key) const { return findDocumentField(fields_, key); }
    core::WString text(std::u16string_view key) const {
        const core::WString* value = find(key);
        return value ? *value : core::WString();
    }
    const DocumentFieldMap& fields() const { return fields_; }
    // Being noreturn, it lets the writers use a pointer right after the test that calls it, with
    // no else branch.
    [[noreturn]] void fail(std::int32_t status) const { throw PontrelException(status, context_->getRequest()); }

    // Puts a written file into the temporary storage under the owner id; its address.
    core::WString store(core::IRandomAccessStream* file) const {
        auto* storage = core::queryService<host::ITempStorageService>();
        if (!storage) throwAssertionFailure("tempStorage != nullptr");
        // A stream that has just been written stands behind its last byte; the rewind lets the
        // binary value start at the first.
        file->seek(0);
        const core::ComPtr<core::IUnknown> value(core::create_binary_data_val(file));
        core::WString address;
        storage->putValue(infoBase_, address, ownerId_, value.get(), core::WString());
        return address;
    }
    void addEntry(const core::WString& name, const core::WString& address) {
        // The separator goes between entries only. Entries (a, 1) and (b, 2) give a, field
        // separator, 1, entry separator, b, field separator, 2.
        if (!answer_.empty()) answer_ += kDocumentEntrySeparator;
        answer_ += name + kDocumentFieldSeparator + address;
    }

    zorv::IRequestContext* context() const { return context_; }
    const core::Guid& ownerId() const { return ownerId_; }
    const core::WString& answer() const { return answer_; }

private:
    // Both pointers are borrowed from the running request, so a SaveRequest must not outlive it;
    // saveDocument keeps it as a local.
    zorv::IRequestContext* context_;
    host::IInfoBaseContext* infoBase_;
    DocumentFieldMap fields_;
    core::Guid ownerId_;
    core::WString answer_;
};

// The request's text: in the request's charset, line by line up to the end
// or the first empty line, the lines joined without separators.
DocumentFieldMap readRequestFields(zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    auto body = request->getBody();
    // The empty map then fails in saveDocument for want of a docType.
    if (!body) return {};
    core::WString charset = request->getCharset();
    // A request that names no charset is read as UTF-8.
    const core::NString encoding = charset.empty() ? core::NString(host::kUtf8EncodingName) : charset.toNString();
    requireKnownEncoding(encoding, request);
    // The default is 2 to the power 30 bytes, 1 GiB; the host's service, when there is one,
    // replaces it, whether larger or smaller. A body of exactly the limit passes.
    std::uint64_t limit = kDefaultBodyLimit;
    if (auto* service = core::queryService<host::IUploadLimitService>()) limit = service->getUploadLimit();
    if (body->size() > limit) throw PontrelException(PontrelException::kContentTooLarge, request);
    core::InputFileStream in(body.get(), encoding, false, core::kDefaultLineSeparator);
    return parseDocumentFields(in.readUntilEmptyLine(limit));
}

void saveSpreadsheet(SaveRequest& save, const host::Value& value) {
    const auto document = value.as<host::IGreltDocument>();
    if (!document) save.fail(PontrelException::kBadRequest);
    const core::WString* fileName = save.find(u"fileName");
    // A missing name gets a status of its own here, whereas saveFormattedDocument falls back to a
    // default name.
    if (!fileName) save.fail(PontrelException::kExpectationFailed);
    // Stays 0 when the client sends no filter.
    std::int32_t format = 0;
    if (const core::WString* filter = save.find(u"selectedFilter")) {
        auto service = core::createObject<host::ISaveDocumentService>(host::ISaveDocumentService::clsid);
        if (!service) throwAssertionFailure("saveDocumentService != nullptr");
        format = service->filterFormat(*filter);
    }
    std::vector<core::ComPtr<core::IUnknown>> written;
    // The call target gets the owner id, and its results already carry their addresses, so this
    // writer doesn't go through store().
    callTarget(save.context())
        ->greltWrite(document.get(), save.ownerId(), *fileName, format, save.find(u"fse") != nullptr, nullptr, written);
    for (const auto& result : written) {
        const auto file = core::query<host::IWrittenFile>(result.get());
        if (!file) throwAssertionFailure("writtenFile != nullptr");
        core::WString name, address;
        file->getNameAndAddress(name, address);
        save.addEntry(name, address);
    }
}

void saveText(SaveRequest& save, const host::Value& value) {
    core::WString text;
    // Both a text document and a simple value are accepted; the simple value gives its text form.
    if (const auto document = value.as<host::ITextDocument>()) text = document->getText();
    else if (const auto simple = value.as<core::IValue>()) text = simple->getTextValue();
    else save.fail(PontrelException::kBadRequest);

    const core::WString filter = save.text(u"selectedFilter");
    std::uint32_t code = kEncodingNone;
    if (filter.equalsNoCase(u"UTF-16")) code = kEncodingUtf16;
    else if (filter.equalsNoCase(u"UTF-8")) code = kEncodingUtf8;
    else if (filter.equalsNoCase(u"ANSI")) code = kEncodingAnsi;
    else if (filter.equalsNoCase(u"OEM")) code = kEncodingOem;
    // encodingEnum overrides the filter, unless it yields kEncodingNone: filter "OEM" with a term
    // for UTF-8 is written as UTF-8, and with no term it stays OEM.
    if (const std::uint32_t term = encodingCodeOfTerm(save.text(u"encodingEnum")); term != kEncodingNone) code = term;
    // UTF-8 is passed where the opening command passes the locale's ANSI code page.
    const core::NString encoding = encodingOfCode(code, documentLocale(save.text(u"locale")),
                                                  core::NString(host::kUtf8EncodingName), save.text(u"encodingName"));
    requireKnownEncoding(encoding, save.context()->getRequest());
    core::NString separator(core::kDefaultLineSeparator);
    // Sent percent-encoded, since the request text is joined from lines without their separators
    // and a raw line break would be lost: "%0D%0A" becomes CR LF.
    if (const core::WString* given = save.find(u"lineSeparator")) separator = core::url_decode(*given, false).toNString();

    auto file = core::create_memory_stream();
    {
        // The inner block ends the writer's life before store() rewinds and reads the stream, so
        // nothing it writes on closing comes too late.
        core::OutputFileStream out(file.get(), encoding, true, separator);
        out.write(text);
    }
    save.addEntry(save.text(u"fileName"), save.store(file.get()));
}

// The scheme writes itself in its own format, so neither filter nor encoding fields are consulted.
void saveScheme(SaveRequest& save, const host::Value& value) {
    const auto scheme = value.as<host::IGraphicalScheme>();
    if (!scheme) save.fail(PontrelException::kBadRequest);
    auto file = core::create_memory_stream();
    scheme->write(file.get());
    save.addEntry(save.text(u"fileName"), save.store(file.get()));
}

void saveFormattedDocument(SaveRequest& save, const host::Value& value) {
    const auto document = value.as<host::IFormattedDocument>();
    if (!document) save.fail(PontrelException::kBadRequest);
    const core::WString* given = save.find(u"fileName");
    const core::WString fileName = given ? *given : core::WString(u"FormattedDocument");
    const core::PathParts parts = core::split_path(fileName);
    core::WString formatName = save.text(u"selectedFilter");
    // "format" counts only when "selectedFilter" is missing or empty; if both are empty no row
    // matches and the request is refused.
    if (formatName.empty()) formatName = save.text(u"format");
    const FormattedFormat* format = nullptr;
    for (const FormattedFormat& f : kFormattedFormats)
        if (formatName.equalsNoCase(f.name)) format = &f;
    if (!format) save.fail(PontrelException::kBadRequest);
    // Only the presence of the field counts, not its value.
    const bool fse = save.find(u"fse") != nullptr;

    core::ComPtr<core::IUnknown> main;
    std::vector<host::DocumentFile> extraFiles;
    document->save(main, format->code, format->takesFlag && fse, parts.name, extraFiles);
    const auto mainFile = core::query<core::IRandomAccessStream>(main.get());
    if (!mainFile) throwAssertionFailure("mainFile != nullptr");
    // With "fse" the client gets back the full path it sent, otherwise the bare name:
    // "C:\Docs\Report.html" becomes "Report.html".
    save.addEntry(fse ? fileName : core::WString(parts.name + parts.extension), save.store(mainFile.get()));
    for (const host::DocumentFile& extra : extraFiles) {
        if (!extra.file) throwAssertionFailure("extraFile != nullptr");
        // Extra files go into a folder named after the document: for "C:\Docs\Report.html" an
        // extra "img.png" is named "C:\Docs\Report\img.png" with "fse", and just "img.png"
        // without.
        const core::WString name =
            fse ? core::WString(parts.drive + parts.folder + parts.name + u"\\" + extra.name) : extra.name;
        save.addEntry(name, save.store(extra.file.get()));
    }
}

}  // namespace

void SaveDocumentCommand::saveDocument(PontrelInfoBaseServerImpl&, PathSegmentIterator&,
                                       zorv::IRequestContext* context) {
    requireMethod(context, {host::kMethodPost});
    requireSession(context);
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    // Kept so the same value can be set again after the answer.
    const std::uint32_t requestState = infoBase->getRequestState();

    SaveRequest save(context, infoBase, readRequestFields(context));
    const core::WString* docType = save.find(u"docType");
    if (!docType) save.fail(PontrelException::kBadRequest);
    using Writer = void (*)(SaveRequest&, const host::Value&);
    // A new document kind needs a row here and a writer of this signature, which must check the
    // value's type itself.
    const struct {
        const char16_t* name;
        Writer write;
    } kinds[] = {
        {u"grl", &saveSpreadsheet},
        {u"txt", &saveText},
        {u"grs", &saveScheme},
        {u"fmtd", &saveFormattedDocument},
    };
    Writer write = nullptr;
    for (const auto& kind : kinds)
        if (docType->equalsNoCase(kind.name)) write = kind.write;
    if (!write) save.fail(PontrelException::kBadRequest);
    host::Value value;
    // Resolved after the kind is known, so an unknown docType is refused without touching the
    // document.
    if (!resolveDocumentData(context, infoBase, save.fields(), value)) save.fail(PontrelException::kBadRequest);
    write(save, value);

    host::IHttpResponse* response = context->getResponse();
    response->setStatus(200);
    // Sent as plain text, so the names need no HTML escaping, unlike the answer of the opening
    // command.
    writeTextBody(response, save.answer(), u"text/plain");
    infoBase->setRequestState(requestState);
}

}  // namespace zorvcore
