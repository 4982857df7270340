// What the application runtime and the platform give the root commands of
// a started client: pictures, files, temporary storage, the records the call
// target fills and the serializers that write them as data-object documents.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "components/Kebo.h"
#include "components/Xml.h"
#include "core/Component.h"
#include "core/Exception.h"
#include "core/Params.h"
#include "core/Url.h"
#include "core/Value.h"
#include "host/ApplicationInfo.h"
#include "host/InfoBase.h"

namespace core {

// The URL scheme of the platform's own resource files: "qelres://<module>/<file>".
inline constexpr std::u16string_view kQelResScheme = u"qelres";

// The error kinds of FileException (its error code).
inline constexpr std::int32_t kFileErrorNotFound = 1;        // no such file
inline constexpr std::int32_t kFileErrorPathNotFound = 2;    // no such address or directory
inline constexpr std::int32_t kFileErrorStorageFailed = 3;   // the storage cannot keep or give it
inline constexpr std::int32_t kFileErrorAccessDenied = 4;    // it is not the caller's
inline constexpr std::int32_t kFileErrorInvalidValue = 8;    // the value cannot become a file

// A file that cannot be opened or read as what it was asked for.
class FileException : public Exception {
public:
    static constexpr Guid kKind = guid("6B1E0F4A-93D2-4C57-8E1A-2F5D7C3B9A60");
    explicit FileException(const WString& description) : Exception(kKind, description) {}
    // A failure of an error kind about the file at the URL, raised at a source line.
    FileException(std::int32_t errorKind, const WString& url, const WString& description, int line = 0,
                  const char* file = nullptr)
        : Exception(kKind, description), url_(url), line_(line), file_(file ? file : "") {
        setErrorCode(errorKind);
    }
    std::int32_t errorKind() const { return errorCode(); }
    const WString& url() const { return url_; }
    int line() const { return line_; }
    const std::string& file() const { return file_; }
    Exception* clone() const override { return new FileException(*this); }
    [[noreturn]] void raise() const override { throw *this; }

private:
    WString url_;
    int line_ = 0;
    std::string file_;
};

// A picture's data and its format ("png", "gif", "jpeg" or "zip", a set of
// pictures for several scales).
struct IQelPicture : IUnknown {
    static constexpr Guid iid = guid("A3C92E15-7B40-4D8F-9E61-0D5B8F2C7A34");
    virtual WString getFormat() = 0;
    virtual NString getData() = 0;
};

// A platform picture value: empty, a resource by URL, or a picture object.
class QelPicture {
public:
    // kUrl: a picture the client loads from a URL (a stored picture).
    // kCollection: a picture of the configuration's picture collection by
    // the text of its composite id.
    enum Kind : std::int32_t { kEmpty = 0, kResource = 1, kUrl = 2, kObject = 3, kCollection = 4 };
    QelPicture() = default;
    explicit QelPicture(const URL& url, std::int32_t kind = kResource) : kind_(kind), url_(url) {}
    QelPicture(std::int32_t kind, ComPtr<IQelPicture> object) : kind_(kind), object_(std::move(object)) {}
    std::int32_t kind() const { return kind_; }
    bool isEmpty() const { return kind_ == kEmpty; }
    const URL& url() const { return url_; }
    const ComPtr<IQelPicture>& object() const { return object_; }
    static QelPicture fromCollection(const WString& idText) {
        QelPicture picture;
        picture.kind_ = kCollection;
        picture.collectionId_ = idText;
        return picture;
    }
    const WString& collectionId() const { return collectionId_; }

    // How the picture is drawn: a transparent pixel (its colour becomes
    // transparent; -1: none) and one cell of a picture grid.
    bool transparent = false;
    std::int32_t transparentX = -1, transparentY = -1;
    bool glyphSelection = false;
    std::int32_t glyphColumn = 0, glyphRow = 0;

private:
    std::int32_t kind_ = kEmpty;
    WString collectionId_;
    URL url_;
    ComPtr<IQelPicture> object_;
};

// A picture object over stored data (a binary value or a random-access
// stream); FileException when the data is no picture.
ComPtr<IQelPicture> create_qel_picture_direct(IUnknown* stored);
// A picture object of a copy of a file's content (a random-access stream or
// a binary value); FileException when it is no picture.
ComPtr<IQelPicture> create_qel_picture_with_copy_file(IUnknown* file);

// Opens files by URL: file:// paths and the platform's qelres:// resources.
struct IFileSystem : IUnknown {
    static constexpr Guid iid = guid("4E0A7D93-1C58-4B2F-A6E4-8D3B9F1C2E75");
    // Read access to an existing file (the flags of the callers: 0x108).
    static constexpr std::uint32_t kOpenRead = 0x108;
    // The opened file (it answers IRandomAccessStream); FileException when
    // it cannot be opened.
    virtual ComPtr<IUnknown> openFile(const URL& url, std::uint32_t flags) = 0;
};
IFileSystem* file_system();

// A binary data value over a file (a copy of its content from its start).
ComPtr<IBinaryDataValue> create_binary_data_val(IUnknown* file);

}  // namespace core

namespace host {

// The resource modules under which the sibling components publish texts and pictures.
inline constexpr const char* kFormsModuleName = "FormsComponent";
inline constexpr const char* kDataCompositionModuleName = "DataCompositionComponent";
// The platform library's and the platform core's resource modules.
inline constexpr const char* kPlatformLibraryModuleName = "coreqx";
inline constexpr const char* kPlatformCoreModuleName = "core";

using Digest16 = std::array<std::uint8_t, 16>;

// The contents of the client's "about" window.
struct AboutInfoRecord {
    WString text1, text2, text3;  // configuration name, synonym and version
    core::QelPicture picture;     // the configuration's logo
    WString text5, text6;         // platform name and version
    WString trafficCompression;   // the connection's traffic-compression level
    WString text8, text9;         // copyright and vendor
};

// One type of the configuration as the type system lists it.
struct TypeEntry {
    WString name;          // e.g. "CatalogRef.Products"
    WString presentation;  // in the session's language
    WString kind;          // "catalog", "document", "enumeration"
};

// The type system of the application.
struct TypesAnswer {
    TypesAnswer() {
        types.max_load_factor(1.0f);
        enumValues.max_load_factor(1.0f);
    }
    std::unordered_map<Guid, TypeEntry> types;
    std::unordered_map<Guid, std::vector<WString>> enumValues;  // value names of enumerations
    std::vector<Guid> order;  // the types in the configuration's order
    WString configurationName;
    WString configurationVersion;
    Digest16 digest{};
};

// One type's description as its type object gives it.
struct TypeDescription {
    WString name;
    WString kind;
    std::vector<WString> attributes;
};

struct TypeSetRecord {
    Guid id;
    WString text1, text2;  // the type's name and presentation
};

using TypeViewMap = std::unordered_map<Guid, WString>;

// A type's object, made by the process with the type id as class id.
struct ITypeObject : core::IUnknown {
    static constexpr Guid iid = core::guid("B02D79FD-E43E-4880-917A-B9EB1392353D");
    virtual TypeDescription getDescription() = 0;
};

// A type's view, made with the type id as class id.
struct ITypeView : core::IUnknown {
    static constexpr Guid iid = core::guid("FD7B6CC0-DC8E-11D2-B8D0-008048DA0335");
    virtual void getViewText(WString& text) = 0;
};

// An enumeration, made with its type id as class id.
struct IEnumerationObject : core::IUnknown {
    static constexpr Guid iid = core::guid("5B170C8B-235A-424D-99F2-639A538FBCD2");
    virtual std::int32_t getCount() = 0;
};
struct IEnumPresentation : core::IUnknown {
    static constexpr Guid iid = core::guid("84908BC1-44A3-4158-87D3-F2CDC4E8E257");
    virtual void getPresentation(WString& text, std::int32_t index, const WString& language) = 0;
};

// The names of the types (a process service). It keeps kThreadEntryCount
// entries for each thread, which an infobase opened in-process clears when
// it lets its connection go (null clears one).
struct ITypeInformationService : core::IUnknown {
    static constexpr Guid iid = core::guid("A832A3C3-2E96-4EFD-B14A-C57476DE4490");
    static constexpr std::uint32_t kThreadEntryCount = 3;
    virtual void getTypeNames(const Guid& typeId, WString& first, WString& second) = 0;
    virtual void setThreadEntry(std::uint32_t entry, core::IUnknown* object) = 0;
};

// Writes the platform's system enumerations into an open document.
struct ISysEnumsWriter : core::IUnknown {
    static constexpr Guid iid = core::guid("DFECF66C-D1D0-4905-AC54-07E2522D986D");
    static constexpr Guid clsid = core::guid("061C1502-48AE-4B52-A8D3-2C1E59754385");
    virtual void writeSysEnums(xml2::IXmlWriter* writer) = 0;
};

// What the application runtime fills for the root commands (the call
// target of a request answers it).
struct IApplicationInfo : core::IUnknown {
    static constexpr Guid iid = core::guid("C41E8B27-5D93-4A06-B7F2-1E8C3D5A9B64");
    virtual void getAboutInfo(AboutInfoRecord& record) = 0;
    virtual void computeMCDigest(Digest16& digest, bool getMCDigest) = 0;
    virtual void getTypeSystem(TypesAnswer& answer, bool getMCDigest) = 0;
    virtual void getTypeViews(Digest16& digest, TypeViewMap& views) = 0;
    virtual void getTypeViewsFor(Digest16& digest, const std::vector<Guid>& typeIds, TypeViewMap& views) = 0;
};

// The entries of one picture's manifest: named texts (format, scale, size, digest...).
using PictureManifestEntry = std::vector<std::pair<WString, WString>>;
using PictureManifest = std::vector<PictureManifestEntry>;

struct PictureInfo;          // host/Pictures.h
struct IPictureImage;        // host/Pictures.h
struct IPictureCollection;   // host/Pictures.h

struct IPictureFormatService : core::IUnknown {
    static constexpr Guid iid = core::guid("0B5E9C71-3A28-4D64-8F1E-7C2A6D9B3E58");
    virtual void getManifest(const core::QelPicture& picture, PictureManifest& manifest, std::int32_t flags) = 0;

    // Drawing (host/Pictures.h). The size, glyph cell and flags of the whole picture.
    virtual void getPictureInfo(const core::QelPicture& picture, IPictureCollection* collection, core::IUnknown* object,
                                bool option, bool rightToLeft, std::int32_t interfaceVariant,
                                std::int32_t operatingSystem, std::int32_t scale, bool browser, PictureInfo& info) {
        (void)picture, (void)collection, (void)object, (void)option, (void)rightToLeft, (void)interfaceVariant,
            (void)operatingSystem, (void)scale, (void)browser, (void)info;
        throw core::IllegalStateException("platform", __LINE__, __FILE__, "the service describes pictures");
    }
    // The picture's stored bytes as a file (a core::IRandomAccessStream at
    // its start); null when it has none.
    virtual void getPictureFile(ComPtr<core::IUnknown>& file, const core::QelPicture& picture, core::IUnknown* object,
                                bool extract, IPictureCollection* collection, std::int32_t scale,
                                std::int32_t interfaceVariant, std::int32_t operatingSystem, bool option1,
                                bool option2, bool rightToLeft, bool browser, std::int32_t option3, bool option4) {
        (void)file, (void)picture, (void)object, (void)extract, (void)collection, (void)scale, (void)interfaceVariant,
            (void)operatingSystem, (void)option1, (void)option2, (void)rightToLeft, (void)browser, (void)option3,
            (void)option4;
        throw core::IllegalStateException("platform", __LINE__, __FILE__, "the service hands out picture files");
    }
    // The picture format code of a file's bytes (host::PictureFormat).
    virtual std::int32_t getFileFormat(core::IUnknown* file) {
        (void)file;
        return 0;
    }
    // The decoded picture with its transparency and glyph cell applied
    // (every frame when multiFrame is set); null when it has none.
    virtual void getImage(ComPtr<IPictureImage>& image, const core::QelPicture& picture,
                          IPictureCollection* collection, std::int32_t scale, std::int32_t interfaceVariant,
                          std::int32_t operatingSystem, bool option1, bool option2, bool rightToLeft, bool browser,
                          bool multiFrame) {
        (void)image, (void)picture, (void)collection, (void)scale, (void)interfaceVariant, (void)operatingSystem,
            (void)option1, (void)option2, (void)rightToLeft, (void)browser, (void)multiFrame;
        throw core::IllegalStateException("platform", __LINE__, __FILE__, "the service decodes pictures");
    }
};

// The picture service of the platform (a process service).
struct IPictureService : core::IUnknown {
    static constexpr Guid iid = core::guid("BF3FA556-B7B3-48CB-8408-53B9B9ACD045");
    virtual ComPtr<IPictureFormatService> getPictureFormatService() = 0;
};

class Value;               // host/Desktop.h
struct DesktopInfoRecord;  // host/Desktop.h
struct IMessageList;       // host/RequestServices.h

// The data-object factory of a Kebo source: writes values as typed data
// objects. Objects of the class are the platform's data-object source, which
// an infobase connection hands out (IInfoBaseContext::getKeboSource).
struct IDataObjectFactory : core::IUnknown {
    static constexpr Guid iid = core::guid("7E2D4A91-6C35-4B08-9F17-A3E5C8D2B046");
    static constexpr Guid clsid = core::guid("B3F81D4A-07C6-4E29-9A5D-6C2E8F1B7D30");
    virtual void writeValue(xml2::IXmlWriter* writer, kebo::IKeboSerializationContext* context,
                                 core::IUnknown* value, core::IUnknown* valueSerializer, std::int32_t flags) = 0;
    // Reads one value as writeValue writes it, from the reader's next
    // element on; null for a nil value. A malformed value raises
    // kebo::KeboException; a factory that cannot read values raises
    // IllegalStateException.
    virtual ComPtr<core::IUnknown> readValue(xml2::IXmlReader* reader, kebo::IKeboSerializationContext* context,
                                             core::IUnknown* valueSerializer, std::int32_t flags) {
        (void)reader, (void)context, (void)valueSerializer, (void)flags;
        throw core::IllegalStateException("platform", __LINE__, __FILE__, "the factory reads values");
    }
    // Writes a platform value (arrays, structures, simple values) as the
    // element `name` of the namespace path; the options are the caller's.
    // A factory that cannot write platform values raises IllegalStateException.
    virtual void writeTypedValue(xml2::IXmlWriter* writer, kebo::IKeboSerializationContext* context, const Value& value,
                            std::int32_t option1, const WString& namespacePath, const WString& name,
                            std::int32_t option2, std::int32_t option3) {
        (void)writer, (void)context, (void)value, (void)option1, (void)namespacePath, (void)name, (void)option2,
            (void)option3;
        throw core::IllegalStateException("platform", __LINE__, __FILE__, "the factory writes platform values");
    }
    // Reads one value of a data-object type (found in the type factory of
    // the factory's source) from the reader's next element on. A malformed
    // value raises kebo::KeboException; a factory that cannot read values
    // of the type raises IllegalStateException.
    virtual ComPtr<core::IUnknown> readTypedValue(xml2::IXmlReader* reader, kebo::IKeboSerializationContext* context,
                                                  const Guid& typeId) {
        (void)reader, (void)context, (void)typeId;
        throw core::IllegalStateException("platform", __LINE__, __FILE__, "the factory reads values of the type");
    }
};

// The data-object source of a request (IRequestContext::getKeboSource): it
// gives the infobase's data-object serializer, fetched anew for each call
// of a resource serializer.
struct IKeboSource : core::IUnknown {
    static constexpr Guid iid = core::guid("9A3E6C50-2B81-4F47-8D1C-E5B07A4F2D96");
    virtual ComPtr<IDataObjectFactory> getSerializer() = 0;
};

// A document type found in a writer's type factory.
struct DocumentType {
    WString namespacePath;
    WString name;
    Guid id;
};

struct IRootSerializer : core::IUnknown {
    static constexpr Guid iid = core::guid("2A9C6E13-8F47-4D5B-A0E2-5B1D7F3C9E86");
    virtual void writeAboutInfo(IDataObjectFactory* factory, xml2::IXmlWriter* writer,
                                kebo::IKeboSerializationContext* context, const AboutInfoRecord& record) = 0;
    virtual void writeTypeSystem(IDataObjectFactory* factory, xml2::IXmlWriter* writer,
                                 kebo::IKeboSerializationContext* context, const TypesAnswer& answer) = 0;
    virtual void writeTypeSet(IDataObjectFactory* factory, xml2::IXmlWriter* writer,
                              kebo::IKeboSerializationContext* context, const TypeSetRecord& record,
                              const TypeDescription& description) = 0;
    // The type ids of a request body; a malformed body raises the reader's or Kebo's exception.
    virtual void readTypeIds(IDataObjectFactory* factory, xml2::IXmlReader* reader,
                             kebo::IKeboSerializationContext* context, std::vector<Guid>& typeIds) = 0;
    virtual void writeTypeViews(IDataObjectFactory* factory, xml2::IXmlWriter* writer,
                                kebo::IKeboSerializationContext* context, const TypeViewMap& views) = 0;
    virtual void writeEnumPresentations(IDataObjectFactory* factory, xml2::IXmlWriter* writer,
                                        kebo::IKeboSerializationContext* context,
                                        const std::vector<WString>& presentations) = 0;
    // The application information of a login into the open document; the
    // locale formats only for a web client (null for any other).
    virtual void writeApplicationInfoRecord(IDataObjectFactory* factory, xml2::IXmlWriter* writer,
                                            kebo::IKeboSerializationContext* context,
                                            const ApplicationInfoRecord& record, const LocaleFormats* formats) = 0;
    // The desktop description into the open document, and from the reader
    // positioned on the document's root; the user messages of a seance (its
    // message list) into the open document. A serializer without these
    // documents raises IllegalStateException.
    virtual void writeDesktopInfo(IDataObjectFactory* factory, xml2::IXmlWriter* writer,
                                  kebo::IKeboSerializationContext* context, const DesktopInfoRecord& record) {
        (void)factory, (void)writer, (void)context, (void)record;
        throw core::IllegalStateException("platform", __LINE__, __FILE__, "the serializer writes desktops");
    }
    virtual void readDesktopInfo(IDataObjectFactory* factory, xml2::IXmlReader* reader,
                                 kebo::IKeboSerializationContext* context, DesktopInfoRecord& record) {
        (void)factory, (void)reader, (void)context, (void)record;
        throw core::IllegalStateException("platform", __LINE__, __FILE__, "the serializer reads desktops");
    }
    virtual void writeUserMessages(IDataObjectFactory* factory, xml2::IXmlWriter* writer,
                                   kebo::IKeboSerializationContext* context, IMessageList* messages) {
        (void)factory, (void)writer, (void)context, (void)messages;
        throw core::IllegalStateException("platform", __LINE__, __FILE__, "the serializer writes user messages");
    }
};

// The forms' documents (host/ManagedForms.h).
struct IFormsSerializer;

// The serializers of a request (the call serializers of the call target service).
struct ICallSerializers : core::IUnknown {
    static constexpr Guid iid = core::guid("8F3A2C56-1B7E-4D90-A4C8-6E2B9D5F0A13");
    // Opens and closes the document's root element of the given type.
    virtual void beginDocument(xml2::IXmlWriter* writer, const DocumentType& type) = 0;
    virtual void endDocument(xml2::IXmlWriter* writer) = 0;
    // Declares a prefix for the namespace of a namespace path on the element
    // the writer has open (the serializers know what namespace a path names).
    virtual void declareNamespace(xml2::IXmlWriter* writer, const WString& prefix, std::u16string_view namespacePath) {
        writer->writeNamespace(prefix, WString(namespacePath));
    }
    virtual ComPtr<IRootSerializer> getRootSerializer() = 0;
    virtual ComPtr<core::IUnknown> getCommonSerializer(kebo::IKeboTypeFactory* typeFactory) = 0;
    virtual ComPtr<IFormsSerializer> getFormsSerializer() = 0;
    // The serializer of the modules resource (an IModulesSerializer of host/Modules.h); null when none.
    virtual ComPtr<core::IUnknown> getModulesSerializer() { return nullptr; }
    // The serializer of the command interface (an ICmiSerializer of host/CommandInterface.h); null when none.
    virtual ComPtr<core::IUnknown> getCommandInterfaceSerializer() { return nullptr; }
    // The serializer of the files resource (an IFilesSerializer of host/Files.h); null when none.
    virtual ComPtr<core::IUnknown> getFilesSerializer() { return nullptr; }
    // The serializer of the object-list resource (an IObjectListSerializer of host/ObjectLists.h); null when none.
    virtual ComPtr<core::IUnknown> getObjectListSerializer() { return nullptr; }
    // The serializer of the data-composition settings (an
    // IDataCompositionSerializer of host/DataComposition.h); null when none.
    virtual ComPtr<core::IUnknown> getDataCompositionSerializer() { return nullptr; }
    // The serializer of the dynamic lists (an IDynamicListSerializer of host/DynamicLists.h); null when none.
    virtual ComPtr<core::IUnknown> getDynamicListSerializer() { return nullptr; }

    // The serializers of the report resources (host/ReportDocuments.h:
    // IPrintBatchSerializer, IQueryWizardSerializer, IPdfSerializer,
    // IGeoSchemeSerializer); null when none.
    virtual ComPtr<core::IUnknown> getPrintBatchSerializer() { return nullptr; }
    virtual ComPtr<core::IUnknown> getQueryWizardSerializer() { return nullptr; }
    virtual ComPtr<core::IUnknown> getPdfSerializer() { return nullptr; }
    virtual ComPtr<core::IUnknown> getGeoSchemeSerializer() { return nullptr; }

    // The serializer of the chart resource (an IChartSerializer of host/Charts.h); null when none.
    virtual ComPtr<core::IUnknown> getChartSerializer() { return nullptr; }
    // The spreadsheet-document resource's (IGreltSerializer); null when none.
    virtual ComPtr<core::IUnknown> getGreltSerializer() { return nullptr; }
};

struct AddressPresentation;  // host/CommandInterface.h

// Temporary storage failures.
class TempStorageException : public core::Exception {
public:
    static constexpr Guid kKind = core::guid("E7A1C3D5-4B29-4F86-9D0E-2C5A8B7F1E34");
    explicit TempStorageException(const WString& description) : core::Exception(kKind, description) {}
    core::Exception* clone() const override { return new TempStorageException(*this); }
    [[noreturn]] void raise() const override { throw *this; }
};

// What the temporary storage tells of a file it hands out for download.
struct FileDownloadInfo {
    WString fileName;
    NString disposition;  // the first part of Content-Disposition ("attachment", "inline")
    WString mimeType;
    WString charset;
    WString ignored;      // a further value of the storage that downloads do not use
    WString entityTag;    // empty: none
    std::uint32_t maxAge = 0;  // seconds; 0: none
};

// The address form of the temporary storage's values: "qorib/tempstorage/<id>".
inline constexpr std::u16string_view kTempStorageAddressPrefix = u"qorib/tempstorage/";

// Values kept for a seance under an address (a process service). An address
// is "qorib/tempstorage/<id>": the id is a text of the client or one the
// storage chose; it names a value of the seance that put it, never a path.
// Every operation answers only the seance of the context: another seance's
// address is as if nothing were stored there.
struct ITempStorageService : core::IUnknown {
    static constexpr Guid iid = core::guid("3C6F9A12-7D84-4E5B-B1A3-9E0D2F6C8B57");
    // Stores the value (a binary data value) for the context's seance with
    // the owner id. An empty address makes the storage choose an id; the
    // address names the value afterwards. TempStorageException on failure.
    virtual void putValue(IInfoBaseContext* context, WString& address, const Guid& ownerId, core::IUnknown* value,
                          const WString& targetMimeType) = 0;
    // The stored value (a binary data value) of the context's seance;
    // core::FileException when the address names nothing of the seance.
    virtual void getFiles(ComPtr<core::IUnknown>& value, IInfoBaseContext* context, const WString& address,
                          std::int32_t flags) = 0;
    // The presentation stored for a text (a navigation point's); false when none.
    virtual bool lookupPresentation(const WString& text, AddressPresentation& presentation) {
        (void)text, (void)presentation;
        return false;
    }
    // The file an address names, for download: the address is a request's
    // URL (a value of the temporary storage, an infobase file, a help page, a
    // form's picture) or a temporary-storage address; the answer is a byte
    // stream that offers core::IRandomAccessStream. A missing or refused file
    // raises core::FileException with its error kind.
    virtual ComPtr<core::IUnknown> getFile(IInfoBaseContext* context, const WString& address,
                                           const std::vector<WString>& acceptTypes, FileDownloadInfo& info,
                                           const core::ParamMap& query, bool webClient, const WString& userAgent,
                                           bool storageFlag, bool extract) {
        (void)context, (void)address, (void)acceptTypes, (void)info, (void)query, (void)webClient, (void)userAgent,
            (void)storageFlag, (void)extract;
        throw core::FileException(core::kFileErrorNotFound, address, WString());
    }
    // The value under the address (a binary data value or a text value);
    // false and the undefined (null) value when the seance has none there.
    virtual bool getValue(IInfoBaseContext* context, const WString& address, ComPtr<core::IUnknown>& value,
                          core::IUnknown* reserved) {
        (void)context, (void)address, (void)reserved;
        value = nullptr;
        return false;
    }
    // Removes the seance's value under the address; false when it has none.
    virtual bool removeValue(IInfoBaseContext* context, const WString& address) {
        (void)context, (void)address;
        return false;
    }
    // Removes every value of a seance that has ended.
    virtual void forgetSeance(const Guid& seanceId) { (void)seanceId; }
    // The address of a file kept in the infobase: the value names its owner,
    // the text the kind of the owner's files, the key the file (by name or
    // by number). False when they name no file of the forms the infobase keeps.
    virtual bool getInfoBaseFileUrl(core::IUnknown* value, const WString& text, core::IUnknown* key,
                                    WString& address) {
        (void)value, (void)text, (void)key, (void)address;
        return false;
    }
    virtual bool getInfoBaseFileUrlByNumber(core::IUnknown* value, const WString& text, const core::Numeric& number,
                                            WString& address) {
        (void)value, (void)text, (void)number, (void)address;
        return false;
    }
    // Removes the context's seance's value whose id is the key's text; false
    // when the seance has none under it (another seance's key removes nothing).
    virtual bool removeById(IInfoBaseContext* context, const Guid& key) {
        (void)context, (void)key;
        return false;
    }
    // putValue with a mark kept beside the value: only the putter's own
    // kind of values answers to it.
    virtual void putMarkedValue(IInfoBaseContext* context, WString& address, const Guid& ownerId, core::IUnknown* value,
                                const WString& targetMimeType, const WString& mark) {
        (void)mark;
        putValue(context, address, ownerId, value, targetMimeType);
    }
    // True when the context's seance holds a value under the address put with the mark.
    virtual bool hasMark(IInfoBaseContext* context, const WString& address, const WString& mark) {
        (void)context, (void)address, (void)mark;
        return false;
    }
};

// The add-in distributions of the platform (a process service; absent when
// the platform distributes none).
struct IAddInResolver : core::IUnknown {
    static constexpr Guid iid = core::guid("9B4E2D71-0C6A-4F38-8E15-D7A3C9B2E640");
    virtual bool resolveAddIn(const WString& name, const WString& location, core::URL& fileUrl, const WString& os,
                              WString& client, std::int32_t& kind, std::int32_t flags, const WString& version) = 0;
    // Fills the browser texts of a kind (0 to 3), holding the cache's lock
    // exclusively; a resolver without texts of the kind leaves it as it is.
    virtual void fillBrowserTexts(std::int32_t kind, BrowserTextCache& cache) { (void)kind, (void)cache; }
};

// The platform agent's distributions (a process service; absent when the
// platform distributes none).
struct IAgentUrlService : core::IUnknown {
    static constexpr Guid iid = core::guid("6E1C8A35-2F97-4B0D-A5E3-8C4D1B7F2A96");
    virtual void getAgentUrl(core::URL& fileUrl, std::int32_t platformCode) = 0;
};

}  // namespace host
