// Documents the user opens from files and saves as files: texts, formatted
// documents, pictures, schemes and spreadsheets, the services that read and
// save them, and the external data processors and reports a user connects.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/Component.h"
#include "core/Exception.h"
#include "core/Streams.h"
#include "core/Strings.h"
#include "core/Url.h"
#include "host/Application.h"
#include "host/Modules.h"

namespace kebo {
struct IKeboSerializationContext;
}

namespace host {

using core::ComPtr;
using core::Guid;
using core::NString;
using core::WString;

struct IInfoBaseContext;
struct IDataObjectFactory;

// --- external data processors and reports ------------------------------------

// The kinds of external objects (the manager's first id of a kind).
inline constexpr Guid kExternalDataProcessorKindId = core::guid("C3831EC8-D8D5-4F93-8A22-F9BFAE07327F");
inline constexpr Guid kExternalReportKindId = core::guid("E41AFF26-25CF-4BB6-B6C1-3F478A75F374");
// The rights to use them (IAccessRights::hasRight with the configuration's key).
inline constexpr Guid kUseExternalDataProcessorsRightId = core::guid("4E8F1B27-6D3A-4C95-A0B2-7F9E13D5C864");
inline constexpr Guid kUseExternalReportsRightId = core::guid("9A2C6E41-B873-4F0D-8E56-21D4C7A9F3B0");

// A kind as the manager takes it: the kind id, then the right id.
struct ExternalObjectKind {
    Guid kindId;
    Guid rightId;
};

// The key that rights name the configuration by; answered by the
// configuration's metadata (IInfoBaseContext::getMetadataRoot).
struct IMetadataKey : core::IUnknown {
    static constexpr Guid iid = core::guid("B5E2D0C4-3F71-4A86-9C1B-6E08D4F2A937");
    virtual ComPtr<core::IUnknown> getKey() = 0;
};

// A metadata object: the name of its type in a language (an index of the
// platform's language list, 0 English).
struct IMetadataObjectType : core::IUnknown {
    static constexpr Guid iid = core::guid("E7A4C913-5B26-4D08-8F3E-90C1B2D6A475");
    virtual WString getTypeName(std::uint32_t languageIndex) = 0;
};

// An external object the manager connected.
struct IExternalObjectConnection : core::IUnknown {
    static constexpr Guid iid = core::guid("2D9B7F60-8C14-4E3A-B5D2-A6F03E91C78B");
    virtual WString getName() = 0;
    virtual ObjectVersion getVersion() = 0;
    // The object's metadata object (it answers IMetadataObjectType).
    virtual ComPtr<core::IUnknown> getMetadataObject() = 0;
};

// What the manager keeps of one connected object.
struct ExternalObjectRecord {
    Guid kindId;
    WString name;
    ObjectVersion version{};
    WString typeName;  // the metadata type's name in language 0
    WString url;
};

// The platform's manager of external objects (a process service).
struct IExternalObjectManager : core::IUnknown {
    static constexpr Guid iid = core::guid("6B0F0922-3026-4D95-974A-164B58D0A8C3");
    // Connects the object of the file for the context's seance. `safeMode`
    // is true for a user without full access. A file that holds no external
    // object of the kind, or a context without a seance, raises
    // backend::ExtMDException.
    virtual ComPtr<IExternalObjectConnection> connect(IInfoBaseContext* context, const ExternalObjectKind& kind,
                                                      const core::URL& url, core::IRandomAccessStream* file,
                                                      const WString& text1, bool safeMode, const WString& text2,
                                                      std::int32_t flags) = 0;
    // The objects connected for the seance, in the order they were connected.
    virtual std::vector<ExternalObjectRecord> connectedObjects(const Guid& seanceId) = 0;
    // Whether the manager runs code of the files it connects.
    virtual bool runsUploadedCode() = 0;
    // Forgets the objects of a seance that has ended.
    virtual void forgetSeance(const Guid& seanceId) { (void)seanceId; }
};

// The texts of the external-object failures (created by class id).
struct IExternalObjectTextService : core::IUnknown {
    static constexpr Guid iid = core::guid("8F3A1C52-D046-4B97-A2E8-5C7D19B03E64");
    static constexpr Guid clsid = core::guid("D508EDCA-C785-4B78-98C8-D7C32B124E03");
    // The text of a failure of the kind (1: a refused connection) with the message.
    virtual WString text(std::int32_t kind, const WString& message) = 0;
};

// An object version as text: 40 hexadecimal digits, high nibble first.
inline WString objectVersionToString(const ObjectVersion& version) {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    WString text;
    for (std::uint8_t byte : version) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

// --- document objects -------------------------------------------------------

// Class ids of the document objects and their readers.
inline constexpr Guid kGreltDocumentClsid = core::guid("CBAF4B14-094D-4EAD-9527-3B6DE93E98EA");
inline constexpr Guid kGraphicalSchemeReaderClsid = core::guid("25802095-C067-4AD9-B340-B23A2349FEC3");
inline constexpr Guid kGraphicalSchemeClsid = core::guid("5194DA86-1031-4DF9-AE88-BEDF56D58390");
inline constexpr Guid kGeoSchemeClsid = core::guid("D7356CC7-1841-4A4F-AB4D-DCB87B3C4B26");
inline constexpr Guid kPictureObjectClsid = core::guid("85D76168-7B84-4321-89CC-E04A68E81047");
inline constexpr Guid kTextDocumentClsid = core::guid("3B71E5A8-9D42-4C60-B1F7-E28A04C6D593");
inline constexpr Guid kFormattedDocumentClsid = core::guid("C60D8F14-7A35-4E92-9B0C-51E7A3D28F46");

// The data-object types of the documents (the "#data" of a save request).
inline constexpr Guid kTextDocumentTypeId = core::guid("0E6A3F95-2C18-4B7D-A4E0-F95B1C83D726");
inline constexpr Guid kFormattedDocumentTypeId = core::guid("71C2B8E4-D359-4A06-8F1B-3A94E6C07D52");
inline constexpr Guid kGreltDocumentTypeId = core::guid("A8F05D37-1B6C-4E29-9D83-C4E71A0F5B68");
inline constexpr Guid kGraphicalSchemeTypeId = core::guid("5D93E1A6-F72B-4C08-B6A4-0E8C27F1D395");

// A text document: its text.
struct ITextDocument : core::IUnknown {
    static constexpr Guid iid = core::guid("F4C81A2D-6E57-4B03-9A6F-D3B0E85C2147");
    virtual WString getText() = 0;
    virtual void setText(const WString& text) = 0;
};

// A file a document wrote beside its main file.
struct DocumentFile {
    WString name;
    ComPtr<core::IRandomAccessStream> file;
};

// The formats of formatted documents (IFormattedDocument::save).
enum FormattedDocumentFormat : std::int32_t {
    kFormattedDocumentText = 0,      // UTF-8 text
    kFormattedDocumentAnsiText = 1,  // text in the ANSI code page of the locale
    kFormattedDocumentHtml = 2,      // a page; with the flag its pictures are extra files
    kFormattedDocumentPdf = 3,
};

// A formatted document: paragraphs of styled text and pictures.
struct IFormattedDocument : core::IUnknown {
    static constexpr Guid iid = core::guid("9E07B4C3-15AD-4F68-8C2E-B7D1F0A94356");
    // Writes the document in the format into a new main file (an
    // IRandomAccessStream) and the extra files the format needs; `name` is
    // the file name without folder and extension (the extra files' names
    // and the page's references to them are made from it). `flag`: the
    // extra files are written as files (else pictures are embedded). An
    // unknown format raises core::IllegalArgumentException.
    virtual void save(ComPtr<core::IUnknown>& mainFile, std::int32_t format, bool flag, const WString& name,
                      std::vector<DocumentFile>& extraFiles) = 0;
};

// A picture as an object (the value of a picture attribute).
struct IPictureObject : core::IUnknown {
    static constexpr Guid iid = core::guid("63D8A0F7-4E19-4C25-B7A3-8F2E06D1C594");
    virtual void setPicture(const core::QelPicture& picture) = 0;
    virtual core::QelPicture getPicture() = 0;
};

// Reads a graphical scheme from its file; the scheme then takes the content.
struct IGraphicalSchemeReader : core::IUnknown {
    static constexpr Guid iid = core::guid("D1B6F3E8-7A20-4C59-95E4-2C8B0A7F16D3");
    // A file that holds no scheme raises core::FileException.
    virtual void read(core::IRandomAccessStream* file) = 0;
};

// --- the services of opening and saving -------------------------------------

// A file a document was written into (the results of ICallTarget::greltWrite).
struct IWrittenFile : core::IUnknown {
    static constexpr Guid iid = core::guid("5C1E9A47-D2B8-4F03-A6E5-0B7F38C4D916");
    // The file's name (with its extension) and its temporary-storage address.
    virtual void getNameAndAddress(WString& name, WString& address) = 0;
};

// The save-document service (created by class id).
struct ISaveDocumentService : core::IUnknown {
    static constexpr Guid iid = core::guid("47B0E9C5-A3D6-4F12-8B7E-6C15F2A0D839");
    static constexpr Guid clsid = core::guid("86377B63-7F03-4756-8F18-DFC64047E197");
    // The spreadsheet file format (ICallTarget::greltWrite) of a file
    // dialog's filter text ("xlsx", "Excel workbook (*.xlsx)", ...); 0 for
    // a text it does not know.
    virtual std::int32_t filterFormat(const WString& selectedFilter) = 0;
};

// A reader of data objects from a text form (JSON): the data object reader
// that a data-object factory reads values from.
struct IDataObjectReader : core::IUnknown {
    static constexpr Guid iid = core::guid("B2F8D61C-95E3-4A07-A4C6-1E39D70B85F2");
    // The factory the reader was opened with.
    virtual ComPtr<IDataObjectFactory> getFactory() = 0;
    // The whole document the reader was opened over, as JSON text.
    virtual NString getDocument() = 0;
};

// Opens data-object readers of one media type.
struct IDataReaderFactory : core::IUnknown {
    static constexpr Guid iid = core::guid("0C7E4A93-B1D5-4F68-9E20-73A5C8F1D6B4");
    // Reads the stream from its current position in the encoding. A text
    // that is no document of the media type raises the reader's exception
    // (json::JSONReaderException for JSON).
    virtual ComPtr<IDataObjectReader> openReader(core::IRandomAccessStream* stream, IDataObjectFactory* factory,
                                                 const NString& encoding, std::int32_t flags) = 0;
};

// The platform's readers of data objects by media type (a process service).
// Its id is its own: {A832A3C3-2E96-4EFD-B14A-C57476DE4490} is already the
// type-information service's (host/Application.h), and one process service
// cannot answer two interfaces under one id.
struct IDataReaderService : core::IUnknown {
    static constexpr Guid iid = core::guid("61187DF0-ACDF-4AB7-8720-A0B3ED10E0E3");
    // Null for a media type it has no reader of.
    virtual ComPtr<IDataReaderFactory> getReaderFactory(const WString& mediaType) = 0;
};

// What a data-object factory offers beside IDataObjectFactory: values read
// from a data-object reader.
struct IDataObjectReaderFactory : core::IUnknown {
    static constexpr Guid iid = core::guid("E93C07B5-2A4F-4D81-B6E9-4F0A17C2D853");
    // The value of the type the reader's document holds; null for a type
    // it cannot build. A document that is no value of the type raises
    // core::IllegalArgumentException.
    virtual ComPtr<core::IUnknown> readFrom(IDataObjectReader* reader, kebo::IKeboSerializationContext* context,
                                            const Guid& typeId) = 0;
};

}  // namespace host
