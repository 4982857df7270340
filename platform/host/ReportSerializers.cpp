// The serializers of the pdf, print-batch, query-wizard and
// geographical-scheme records. A record is a document element (of any name
// and namespace) whose children are the record's fields, in any order and
// each at most once unless it repeats: texts as
// their element's text, values as an element holding at most one <value
// xsi:type> (the MethodCall form), numbers and UUIDs as text. Any other
// child, stray text or a malformed field raises kebo::KeboException; the
// body reader bounds the size. Answers are documents of the data namespace.
#include <charconv>
#include <cmath>
#include <functional>
#include <string>
#include <type_traits>

#include "DataObjectXml.h"
#include "RecordFields.h"
#include "PlatformServices.h"
#include "ReportServices.h"
#include "components/Kebo.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

WString dataNamespace() { return documentNamespace(kDataNamespacePath); }

void requireWriter(xml2::IXmlWriter* writer) {
    if (!writer) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "writer != nullptr");
}

// <Result>text</Result>
void writeTextResult(xml2::IXmlWriter* writer, const WString& text) {
    requireWriter(writer);
    writeTextElement(writer, u"Result", dataNamespace(), text);
}

// <Result xsi:type>: the object as a platform value.
void writeObjectResult(xml2::IXmlWriter* writer, core::IUnknown* object) {
    requireWriter(writer);
    writeValueElement(writer, Value(ComPtr<core::IUnknown>(object)), kDataNamespacePath, u"Result");
}

// <name> with a <value xsi:type> per object, in order.
void writeObjectList(xml2::IXmlWriter* writer, std::u16string_view name, const DataObjectList& objects) {
    requireWriter(writer);
    writer->writeStartElement(WString(name), dataNamespace());
    for (const ComPtr<core::IUnknown>& object : objects)
        writeValueElement(writer, Value(object), kDataNamespacePath, u"value");
    writer->writeEndElement();
}

using Factory = IDataObjectFactory;
using Reader = xml2::IXmlReader;
using Writer = xml2::IXmlWriter;
using Context = kebo::IKeboSerializationContext;

// <document>, <name>, <data> (a value).
void readAttachments(Reader* reader, PdfAttachmentsParameters& parameters) {
    PdfAttachmentsParameters read;
    readRecord(reader, {textField(u"document", reader, read.document), textField(u"name", reader, read.name),
                        objectField(u"data", reader, read.data)});
    parameters = std::move(read);
}

// <document>, <password>.
void readDocument(Reader* reader, PdfDocumentParameters& parameters) {
    PdfDocumentParameters read;
    readRecord(reader, {textField(u"document", reader, read.document), textField(u"password", reader, read.password)});
    parameters = std::move(read);
}

class PdfSerializer final : public core::Counted<IPdfSerializer> {
public:
    void readWriteAttachmentsParameters(Factory*, Reader* reader, Context*, PdfAttachmentsParameters& p) override {
        readAttachments(reader, p);
    }
    void writeWriteAttachmentsResult(Factory*, Writer* writer, Context*, const WString& result) override {
        writeTextResult(writer, result);
    }
    void readWriteAttachmentsDeletionParameters(Factory*, Reader* reader, Context*,
                                                PdfAttachmentsParameters& p) override {
        readAttachments(reader, p);
    }
    void writeWriteAttachmentsDeletionResult(Factory*, Writer* writer, Context*, const WString& result) override {
        writeTextResult(writer, result);
    }
    // <document>, <signer>, <signature> (a value), <comment>.
    void readWriteSignatureParameters(Factory*, Reader* reader, Context*, PdfSignatureParameters& parameters) override {
        PdfSignatureParameters read;
        readRecord(reader, {textField(u"document", reader, read.document), textField(u"signer", reader, read.signer),
                            valueField(u"signature", reader, read.signature),
                            textField(u"comment", reader, read.comment)});
        parameters = std::move(read);
    }
    void writeWriteSignatureResult(Factory*, Writer* writer, Context*, const PdfSignatureResult& result) override {
        writeTextResult(writer, result.document);
    }
    void readGetAttachmentsParameters(Factory*, Reader* reader, Context*, PdfDocumentParameters& p) override {
        readDocument(reader, p);
    }
    void writeGetAttachmentsResult(Factory*, Writer* writer, Context*, const ComPtr<core::IUnknown>& result) override {
        writeObjectResult(writer, result.get());
    }
    void readGetSignatureDescriptionsParameters(Factory*, Reader* reader, Context*, PdfDocumentParameters& p) override {
        readDocument(reader, p);
    }
    void writeGetSignatureDescriptionsResult(Factory*, Writer* writer, Context*,
                                             const ComPtr<core::IUnknown>& result) override {
        writeObjectResult(writer, result.get());
    }
    // <document>, <password>, <certificate>.
    void readVerifySignaturesParameters(Factory*, Reader* reader, Context*, PdfVerifyParameters& parameters) override {
        PdfVerifyParameters read;
        readRecord(reader, {textField(u"document", reader, read.document),
                            textField(u"password", reader, read.password),
                            textField(u"certificate", reader, read.certificate)});
        parameters = std::move(read);
    }
    void writeVerifySignaturesResult(Factory*, Writer* writer, Context*, const DataObjectList& result) override {
        writeObjectList(writer, u"Signatures", result);
    }
    void readWriteRepresentationObjectParameters(Factory*, Reader* reader, Context*,
                                                 PdfAttachmentsParameters& p) override {
        readAttachments(reader, p);
    }
    void writeWriteRepresentationObjectResult(Factory*, Writer* writer, Context*, const WString& result) override {
        writeTextResult(writer, result);
    }
};

class PrintBatchSerializer final : public core::Counted<IPrintBatchSerializer> {
public:
    // <batchId> (a UUID), <text>, <value> (a value), <mode> (unsigned 32 bits).
    void readPrintBatchParameters(Factory*, Reader* reader, Context*, PrintBatchParameters& parameters) override {
        PrintBatchParameters read;
        readRecord(reader, {uuidField(u"batchId", reader, read.batchId), textField(u"text", reader, read.text),
                            valueField(u"value", reader, read.value), numberField(u"mode", reader, read.mode)});
        parameters = std::move(read);
    }
    void writePrintBatchFiles(Factory*, Writer* writer, Context*, const DataObjectList& files) override {
        writeObjectList(writer, u"Files", files);
    }
};

class QueryWizardSerializer final : public core::Counted<IQueryWizardSerializer> {
public:
    // <Connection/>: the answer has no fields.
    void writeConnectToExternalDataProcessorResult(Factory*, Writer* writer, Context*,
                                                   const QueryWizardAnswer&) override {
        requireWriter(writer);
        writer->writeStartElement(u"Connection", dataNamespace());
        writer->writeEndElement();
    }
};

class GeoSchemeSerializer final : public core::Counted<IGeoSchemeSerializer> {
public:
    // <scheme> (the scheme's name), <viewport left top right bottom/>, a
    // <point x y layer/> per marked point, <options> (unsigned 32 bits).
    // The name and the points are bounded; nothing of the body sizes
    // anything in advance.
    void readQuery(Factory*, Reader* reader, Context*, GeoSchemeQuery& query, WString& schemeName,
                   std::vector<GeoSchemeQueryEntry>& points, std::uint32_t& options) override {
        GeoSchemeQuery readQuery;
        WString readName;
        std::vector<GeoSchemeQueryEntry> readPoints;
        std::uint32_t readOptions = 0;
        const RecordField scheme{u"scheme", [&] {
                                     readName = readOwnText(reader);
                                     if (readName.size() > kMaxGeoSchemeNameLength)
                                         raiseNotReadable(reader, u"the scheme's name is too long");
                                 }};
        const RecordField viewport{u"viewport", [&] {
                                       GeoRectangle& box = readQuery.viewport;
                                       box.left = numberAttribute<double>(reader, u"left");
                                       box.top = numberAttribute<double>(reader, u"top");
                                       box.right = numberAttribute<double>(reader, u"right");
                                       box.bottom = numberAttribute<double>(reader, u"bottom");
                                       skipElement(reader);
                                   }};
        const RecordField point{u"point",
                                [&] {
                                    if (readPoints.size() == kMaxGeoSchemeQueryPoints)
                                        raiseNotReadable(reader, u"the query marks too many points");
                                    GeoSchemeQueryEntry entry;
                                    entry.x = numberAttribute<double>(reader, u"x");
                                    entry.y = numberAttribute<double>(reader, u"y");
                                    entry.layer = numberAttribute<std::int64_t>(reader, u"layer");
                                    skipElement(reader);
                                    readPoints.push_back(entry);
                                },
                                true};
        readRecord(reader, {scheme, viewport, point, numberField(u"options", reader, readOptions)});
        query = std::move(readQuery);
        schemeName = std::move(readName);
        points = std::move(readPoints);
        options = readOptions;
    }
};

}  // namespace

ComPtr<IGeoSchemeSerializer> createGeoSchemeSerializer() {
    return core::makeObject<GeoSchemeSerializer, IGeoSchemeSerializer>();
}

ComPtr<IPdfSerializer> createPdfSerializer() { return core::makeObject<PdfSerializer, IPdfSerializer>(); }
ComPtr<IPrintBatchSerializer> createPrintBatchSerializer() {
    return core::makeObject<PrintBatchSerializer, IPrintBatchSerializer>();
}
ComPtr<IQueryWizardSerializer> createQueryWizardSerializer() {
    return core::makeObject<QueryWizardSerializer, IQueryWizardSerializer>();
}

}  // namespace host
