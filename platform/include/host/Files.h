// What the file resources need of the platform beside the temporary storage
// (host/Application.h): the HTTP utility object, the text-stream object, the
// binary-data service, the file entries of archives, the files serializer,
// the ZIP writer and the seance's store of byte values (the parts of uploads).
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "components/Kebo.h"
#include "components/Xml.h"
#include "core/Component.h"
#include "core/Exception.h"
#include "core/Streams.h"
#include "core/Strings.h"
#include "core/Value.h"
#include "host/Application.h"

namespace ext {

// The ZIP writer ran into the limits of a ZIP archive without its 64-bit
// extension (too many entries, an entry or the archive too large).
class ZIP64Exception : public core::Exception {
public:
    static constexpr core::Guid kKind = core::guid("2C8E5A17-4F03-4B6D-9A21-7E5D3B9C0F48");
    explicit ZIP64Exception(const core::WString& description) : core::Exception(kKind, description) {}
    core::Exception* clone() const override { return new ZIP64Exception(*this); }
    [[noreturn]] void raise() const override { throw *this; }
};

}  // namespace ext

namespace host {

// The platform's name of the UTF-8 encoding (text streams, writers).
inline constexpr std::string_view kUtf8EncodingName = "utf-8";

// Composes answer headers of downloads (a process service).
struct IHttpUtility : core::IUnknown {
    static constexpr Guid iid = core::guid("7D41C2A9-5E86-4F13-B0A7-3C9E28D6F154");
    // The whole Content-Disposition value: the disposition ("attachment",
    // "inline"; "attachment" when empty) and the file name in the form the
    // user agent reads. No name breaks the header: control characters are
    // dropped, quotes and backslashes escaped, filename* percent-encoded.
    // The locale may choose the fallback name's transliteration; empty: none.
    virtual NString composeContentDisposition(const NString& disposition, const WString& fileName,
                                              const WString& locale, const WString& userAgent) = 0;
};

// Writes wide text into a byte stream in an encoding. The text-stream object
// answers both interfaces: opened, it is its own writer.
struct ITextStreamWriter : core::IUnknown {
    static constexpr Guid iid = core::guid("5B8D17E3-A2C6-4F49-8E05-D9F3C1A7B264");
    virtual void write(std::u16string_view text) = 0;
    // Flushes what is pending into the stream; the stream stays open for its owner.
    virtual void close() = 0;
};

// The text-stream object of the platform (each creation a new one).
struct ITextStreamFactory : core::IUnknown {
    static constexpr Guid iid = core::guid("0E6A4C93-7B21-4D58-A9F6-2C8E3B5D1A70");
    static constexpr Guid clsid = core::guid("3AFA99A5-707C-4319-969C-E1081D12A836");
    // Opens the object over the stream (written from its current position) in
    // the encoding; `flag` asks for a byte-order mark where the encoding has
    // one (the stand-in writes none for UTF-8). An unknown encoding raises
    // core::IllegalArgumentException.
    virtual void openWriter(core::IRandomAccessStream* stream, std::string_view encoding, bool flag) = 0;
};

// Keeps binary values for download (a process service): the value is put
// into the temporary storage for the context's seance.
struct IBinaryDataService : core::IUnknown {
    static constexpr Guid iid = core::guid("54469900-7B58-45F8-AF01-002B45F4DCBE");
    // True with the address under which the context's seance downloads the
    // value; false when it is not stored.
    virtual bool store(IInfoBaseContext* context, WString& address, const Guid& storageId, core::IUnknown* value) = 0;
};

// One file of an archive: its name inside the archive and the temporary
// storage address of its value (each creation a new one).
struct IFileEntry : core::IUnknown {
    static constexpr Guid iid = core::guid("A19F4E62-3D07-4C8B-B5E1-6F2A9D0C7B38");
    static constexpr Guid clsid = core::guid("6ED0E7E1-FD97-4283-8B3C-AC2178FDE416");
    virtual void setFields(const WString& name, const WString& location) = 0;
    virtual void getFields(WString& name, WString& location) = 0;
};

// The parameters of GetInfoBaseFileURL: a value, a text and a key value
// (the infobase side gives them their meaning).
struct InfoBaseFileUrlParams {
    ComPtr<core::IUnknown> value;
    WString text;
    ComPtr<core::IUnknown> key;
};

// The parameters of SaveFilesToArchive.
struct FilesArchiveParams {
    Guid storageId;
    std::vector<ComPtr<IFileEntry>> entries;
};

// The records of the files resource (ICallSerializers::getFilesSerializer).
// Readers raise the reader's or the data-object component's exception on a
// document of another shape.
struct IFilesSerializer : core::IUnknown {
    static constexpr Guid iid = core::guid("C3E07B58-91A4-4D26-8F3B-5A1D6E9C2B07");
    virtual void readInfoBaseFileUrlParams(IDataObjectFactory* factory, xml2::IXmlReader* reader,
                                           kebo::IKeboSerializationContext* context,
                                           InfoBaseFileUrlParams& params) = 0;
    virtual void readFilesArchiveParams(IDataObjectFactory* factory, xml2::IXmlReader* reader,
                                        kebo::IKeboSerializationContext* context, FilesArchiveParams& params) = 0;
};

// The ZIP writer (each creation a new one).
struct IZipWriter : core::IUnknown {
    static constexpr Guid iid = core::guid("61B2A4D2-CCC5-4137-89CF-AFC6747EA08F");
    static constexpr Guid clsid = core::guid("FCF77871-9CDD-4884-8705-177AAE43E5D7");
    // Starts an archive written into the file. The texts (password, comment)
    // and the numbers (compression, level, encryption, flags) may be empty
    // and 0: no password, no comment, deflate at the default level.
    virtual void open(core::IRandomAccessStream* file, const WString& password, const WString& comment,
                      std::int32_t compression, std::int32_t level, std::int32_t encryption, std::int32_t flags) = 0;
    // The file's whole data (read from its start) becomes one entry with the name.
    virtual void addEntry(core::IRandomAccessStream* file, const WString& name) = 0;
    // Completes the archive in the file; ext::ZIP64Exception past the limits
    // of a ZIP archive without its 64-bit extension.
    virtual void finish() = 0;
};

// A seance's key/value store of byte values (the parts of uploads), kept
// apart from its context objects: no key here reaches a form or a list.
// Values live in temporary files until removed or the seance ends.
struct IContextObjectRegistry : core::IUnknown {
    static constexpr Guid iid = core::guid("8A2D6F14-C39B-4E70-A5D8-1B7E4C0F9263");
    // Puts a copy of a binary value under the key, replacing what was there.
    // Past the upload limit for the seance's stored bytes raises
    // MultipartFormException::kTooLarge (host/Multipart.h), nothing stored.
    virtual void update(const NString& key, core::IUnknown* value) = 0;
    // The value under the key; null when none.
    virtual ComPtr<core::IUnknown> find(const NString& key) = 0;
    // Removes the key given as both keys, and every key made of it and a
    // part number as the upload's parts are keyed ("%010i"), so a prefix
    // clears its own parts and never those of a longer prefix. `flag` is
    // kept for the callers that pass it.
    virtual void remove(const NString& firstKey, const NString& secondKey, bool flag) = 0;
};

// The seances' stores of byte values (a process service): the infobase
// context hands out the registry of its attached seance from here, one
// object for every request of the seance, made when first asked for.
struct IContextObjectRegistryService : core::IUnknown {
    static constexpr Guid iid = core::guid("4F7B2C90-6E15-4A38-9D0C-B3E1A85F7264");
    // The seance's registry; null for the null GUID.
    virtual ComPtr<IContextObjectRegistry> getRegistry(const Guid& seanceId) = 0;
    // Drops the registry of a seance that has ended, with its files (a
    // value still held elsewhere keeps its file until released).
    virtual void forgetSeance(const Guid& seanceId) = 0;
};

// The upload bound of the publication (bytes; a process service).
struct IUploadLimitService : core::IUnknown {
    static constexpr Guid iid = core::guid("E5C13A78-2B94-4F06-8D71-9A3F0E6B2C85");
    static constexpr std::uint64_t kDefaultLimit = 1ull << 30;
    virtual void setUploadLimit(std::uint64_t bytes) = 0;
    virtual std::uint64_t getUploadLimit() = 0;
};

}  // namespace host
