// The formatted document: paragraphs of styled text and pictures, loaded
// from its JSON form, kept in the temporary storage as that form (kind
// "formattedDocument"), and saved as text, ANSI text, HTML or PDF.
#include <mutex>

#include "DocumentJson.h"
#include "PlatformServices.h"
#include "TextDocuments.h"
#include "core/Text.h"
#include "core/Value.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

// Storage, saving and loading all meet in document_. Loading swaps in a whole parsed model and
// readers work on a copy, so mutex_ is held for a move or a copy and not while a file is rendered.
class FormattedDocument final : public core::Counted<IFormattedDocument, IJsonDocument, core::IStorableValue> {
public:
    void save(ComPtr<core::IUnknown>& mainFile, std::int32_t format, bool flag, const WString& name,
              std::vector<DocumentFile>& extraFiles) override {
        // The last branch below takes whatever is not text, ANSI text or HTML, so without this
        // check a number outside the range would be written as PDF.
        if (format < kFormattedDocumentText || format > kFormattedDocumentPdf)
            throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "format is known");
        // A snapshot: a loadJson that runs during the rendering does not change the file half way.
        const FormattedDocumentModel document = model();
        extraFiles.clear();
        const ComPtr<core::IRandomAccessStream> stream = core::create_memory_stream();
        if (format == kFormattedDocumentText || format == kFormattedDocumentAnsiText) {
            const NString encoding =
                format == kFormattedDocumentText ? NString("utf-8") : core::ansiCodePage(core::systemLocaleName());
            core::OutputFileStream out(stream.get(), encoding, true, core::kDefaultLineSeparator);
            out.write(formattedDocumentText(document));
        } else if (format == kFormattedDocumentHtml) {
            // Collected apart, so extraFiles stays empty if rendering or writing the page throws.
            std::vector<DocumentFile> pictures;
            core::write_all(stream.get(), formattedDocumentHtml(document, name, flag, pictures));
            extraFiles = std::move(pictures);
        } else {
            core::write_all(stream.get(), formattedDocumentPdf(document));
        }
        stream->flush();
        // Writing left the position at the end; the receiver has to read from the first byte.
        stream->seek(0);
        mainFile = ComPtr<core::IUnknown>(stream.get());
    }

    void loadJson(const NString& json) override {
        // Parsed before the lock is taken: a refused text throws here and the former document
        // stays.
        FormattedDocumentModel document = readFormattedDocumentJson(json);
        std::lock_guard lock(mutex_);
        document_ = std::move(document);
    }

    std::string storageKind() override { return kFormattedDocumentKind; }
    NString serialize() override { return NString(writeFormattedDocumentJson(model())); }

private:
    // Returns by value, since a reference would outlive the lock.
    FormattedDocumentModel model() {
        std::lock_guard lock(mutex_);
        return document_;
    }

    std::mutex mutex_;
    FormattedDocumentModel document_;  // guarded by mutex_
};

}  // namespace

core::Result createFormattedDocument(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<FormattedDocument>(outer, iid, out);
}

ComPtr<IFormattedDocument> createFormattedDocumentElement(const NString& json) {
    const ComPtr<FormattedDocument> document = core::makeObject<FormattedDocument, FormattedDocument>();
    // A core::Exception from loading becomes a null result; other exceptions pass through to the
    // caller.
    try {
        document->loadJson(json);
    } catch (const core::Exception&) {
        return nullptr;
    }
    return ComPtr<IFormattedDocument>(document.get());
}

}  // namespace host
