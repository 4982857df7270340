// What the application runtime gives the report resources beside their call
// target operations (host/RequestServices.h): the parameter records and
// results of PDF documents, print batches, the query wizard and
// geographical-scheme queries, and the resource serializers that read and
// write them. Readers raise the reader's or the data-object component's
// exception on a document of another shape.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "components/Kebo.h"
#include "components/Xml.h"
#include "core/Component.h"
#include "core/Strings.h"
#include "host/Application.h"
#include "host/Desktop.h"

namespace host {

// Data objects handed over by interface pointer; destroying the list releases each.
using DataObjectList = std::vector<ComPtr<core::IUnknown>>;

// --- PDF documents -----------------------------------------------------------

// A document, a name in it and a data object: the attachments to write or
// delete, the representation object to write.
struct PdfAttachmentsParameters {
    WString document;
    WString name;
    ComPtr<core::IUnknown> data;
};

struct PdfSignatureParameters {
    WString document;
    WString signer;
    Value signature;
    WString comment;
};

struct PdfSignatureResult {
    WString document;
};

// A document and its password: the attachments and the signature descriptions to read.
struct PdfDocumentParameters {
    WString document;
    WString password;
};

struct PdfVerifyParameters {
    WString document;
    WString password;
    WString certificate;
};

// The records of the pdf resource (ICallSerializers::getPdfSerializer), one
// reader and one writer per command.
struct IPdfSerializer : core::IUnknown {
    static constexpr Guid iid = core::guid("6F2C81D4-3A95-4E07-B1C8-5D9E0A7F3B26");
    virtual void readWriteAttachmentsParameters(IDataObjectFactory* factory, xml2::IXmlReader* reader,
                                                kebo::IKeboSerializationContext* context,
                                                PdfAttachmentsParameters& parameters) = 0;
    virtual void writeWriteAttachmentsResult(IDataObjectFactory* factory, xml2::IXmlWriter* writer,
                                             kebo::IKeboSerializationContext* context, const WString& result) = 0;
    virtual void readWriteAttachmentsDeletionParameters(IDataObjectFactory* factory, xml2::IXmlReader* reader,
                                                        kebo::IKeboSerializationContext* context,
                                                        PdfAttachmentsParameters& parameters) = 0;
    virtual void writeWriteAttachmentsDeletionResult(IDataObjectFactory* factory, xml2::IXmlWriter* writer,
                                                     kebo::IKeboSerializationContext* context,
                                                     const WString& result) = 0;
    virtual void readWriteSignatureParameters(IDataObjectFactory* factory, xml2::IXmlReader* reader,
                                              kebo::IKeboSerializationContext* context,
                                              PdfSignatureParameters& parameters) = 0;
    virtual void writeWriteSignatureResult(IDataObjectFactory* factory, xml2::IXmlWriter* writer,
                                           kebo::IKeboSerializationContext* context,
                                           const PdfSignatureResult& result) = 0;
    virtual void readGetAttachmentsParameters(IDataObjectFactory* factory, xml2::IXmlReader* reader,
                                              kebo::IKeboSerializationContext* context,
                                              PdfDocumentParameters& parameters) = 0;
    virtual void writeGetAttachmentsResult(IDataObjectFactory* factory, xml2::IXmlWriter* writer,
                                           kebo::IKeboSerializationContext* context,
                                           const ComPtr<core::IUnknown>& result) = 0;
    virtual void readGetSignatureDescriptionsParameters(IDataObjectFactory* factory, xml2::IXmlReader* reader,
                                                        kebo::IKeboSerializationContext* context,
                                                        PdfDocumentParameters& parameters) = 0;
    virtual void writeGetSignatureDescriptionsResult(IDataObjectFactory* factory, xml2::IXmlWriter* writer,
                                                     kebo::IKeboSerializationContext* context,
                                                     const ComPtr<core::IUnknown>& result) = 0;
    virtual void readVerifySignaturesParameters(IDataObjectFactory* factory, xml2::IXmlReader* reader,
                                                kebo::IKeboSerializationContext* context,
                                                PdfVerifyParameters& parameters) = 0;
    virtual void writeVerifySignaturesResult(IDataObjectFactory* factory, xml2::IXmlWriter* writer,
                                             kebo::IKeboSerializationContext* context,
                                             const DataObjectList& result) = 0;
    virtual void readWriteRepresentationObjectParameters(IDataObjectFactory* factory, xml2::IXmlReader* reader,
                                                         kebo::IKeboSerializationContext* context,
                                                         PdfAttachmentsParameters& parameters) = 0;
    virtual void writeWriteRepresentationObjectResult(IDataObjectFactory* factory, xml2::IXmlWriter* writer,
                                                      kebo::IKeboSerializationContext* context,
                                                      const WString& result) = 0;
};

// --- Print batches and the query wizard --------------------------------------

// A print batch; the mode says what the client wants of it (0 and 1 print).
struct PrintBatchParameters {
    Guid batchId;
    WString text;
    Value value;
    std::uint32_t mode = 0;
};

// The records of the representablebatch resource (ICallSerializers::getPrintBatchSerializer).
struct IPrintBatchSerializer : core::IUnknown {
    static constexpr Guid iid = core::guid("A41E7C93-2D58-4B06-9F3A-E8C15B70D294");
    virtual void readPrintBatchParameters(IDataObjectFactory* factory, xml2::IXmlReader* reader,
                                          kebo::IKeboSerializationContext* context,
                                          PrintBatchParameters& parameters) = 0;
    virtual void writePrintBatchFiles(IDataObjectFactory* factory, xml2::IXmlWriter* writer,
                                      kebo::IKeboSerializationContext* context, const DataObjectList& files) = 0;
};

// The answer of a connection to an external data processor: it has no fields.
struct QueryWizardAnswer {};

// The records of the querywizard resource (ICallSerializers::getQueryWizardSerializer).
struct IQueryWizardSerializer : core::IUnknown {
    static constexpr Guid iid = core::guid("0C7B3E58-91F4-4A2D-86E1-4B9D27A5C3F0");
    virtual void writeConnectToExternalDataProcessorResult(IDataObjectFactory* factory, xml2::IXmlWriter* writer,
                                                           kebo::IKeboSerializationContext* context,
                                                           const QueryWizardAnswer& answer) = 0;
};

// --- Geographical schemes ----------------------------------------------------

// A rectangle in the scheme's coordinates; all zero is no rectangle.
struct GeoRectangle {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool isEmpty() const { return left == right || top == bottom; }
};

// A geographical-scheme query as the client sends it; the serializer fills
// what the body gives, the rest keeps its default.
struct GeoSchemeQuery {
    ComPtr<core::IUnknown> scheme;
    GeoRectangle viewport, visibleArea, selection, printArea, legendArea;
    std::int64_t layerMask = 0;
    std::pair<double, double> scale{0.0, 1.0};
    std::pair<double, double> ratio{1.0, 1.0};
    std::int16_t projection = 0;
    ComPtr<core::IUnknown> settings;
    std::int32_t outputKind = 0;
    std::int32_t zoom = 1;
    bool showLegend = false;
    std::int32_t selectionMode = 0;
    std::int32_t legendPosition = 0;
    std::int32_t titlePosition = 0;
    GeoRectangle bounds, clip, frame;
    std::int32_t reserved = 0;
    std::int32_t highlightedArea = -1;
    std::int32_t highlightedLayer = -1;
    ComPtr<core::IUnknown> parameters;
    std::int32_t flags = 0;
};

// A point of the query (a place the client marks) and the layer it belongs to.
struct GeoSchemeQueryEntry {
    double x = 0;
    double y = 0;
    std::int64_t layer = 0;
};
static_assert(sizeof(GeoSchemeQueryEntry) == 24);

// The most a geographical-scheme query may hold: its marked points and
// the characters of the scheme's name.
inline constexpr std::size_t kMaxGeoSchemeQueryPoints = 1024;
inline constexpr std::size_t kMaxGeoSchemeNameLength = 256;

// The record of the geoscheme resource (ICallSerializers::getGeoSchemeSerializer).
struct IGeoSchemeSerializer : core::IUnknown {
    static constexpr Guid iid = core::guid("E3A9057C-6B14-4F82-A0D7-19C6B84E2F35");
    // The query, the scheme's name, the marked points and the query's options.
    virtual void readQuery(IDataObjectFactory* factory, xml2::IXmlReader* reader,
                           kebo::IKeboSerializationContext* context, GeoSchemeQuery& query, WString& schemeName,
                           std::vector<GeoSchemeQueryEntry>& points, std::uint32_t& options) = 0;
};

// The data of a query result, open while the result is written.
struct IGeoSchemeData : core::IUnknown {
    static constexpr Guid iid = core::guid("4D8E2B61-C07A-4953-B3F6-7A1E95D0C428");
    virtual void open() = 0;
    virtual void close() = 0;
};

}  // namespace host
