// The temporary storage of the process: values put for a seance, kept under
// ids of that seance. An address is "qorib/tempstorage/<id>"; the id is the
// client's text or a UUID the storage chose, and names an entry of an index
// in memory keyed by the seance and the id. Each value is a file of the
// storage's directory named by a UUID of its own, so no text from outside
// ever becomes a path. A value lives until it is removed or replaced, or at
// most kLifetime (swept when values are put); the directory goes with the
// service at exit.
//
// Downloads name their file by a request URL or an address: the part
// "qorib/<resource>/..." of it chooses a value of the seance
// ("tempstorage") or a file the infobase keeps ("data", "help",
// "metadata", "formpict"), found by its percent-decoded segments.

#include <chrono>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "PlatformServices.h"
#include "StoreDirectory.h"
#include "StoredFile.h"
#include "core/Params.h"
#include "coreqx/EvpDigest.h"
#include "host/Application.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

constexpr Clock::duration kLifetime = std::chrono::hours(8);
constexpr std::size_t kMaxIdLength = 200;
constexpr std::u16string_view kAddressRoot = u"qorib";
constexpr std::u16string_view kTempStorageResource = u"tempstorage";
// The resources whose files the infobase keeps (IInfoBaseContext::openInfoBaseFile);
// "data" names the infobase's files of owners.
constexpr std::u16string_view kDataResource = u"data";
constexpr std::u16string_view kInfoBaseResources[] = {kDataResource, u"help", u"metadata", u"formpict"};
constexpr std::u16string_view kDefaultMimeType = u"application/octet-stream";
constexpr std::string_view kBinaryKind = "binary";
constexpr std::string_view kTextKind = "text";

[[noreturn]] void storageFailed(const WString& what) {
    throw TempStorageException(
        substitute(platformText("IDS_TEMP_STORAGE_FAILED", u"The temporary storage failed: %s"), {what}));
}

[[noreturn]] void notAnAddress(const WString& address) {
    throw TempStorageException(substitute(
        platformText("IDS_TEMP_STORAGE_NOT_AN_ADDRESS", u"\"%s\" is not an address of the temporary storage"),
        {address}));
}

// The texts of the file failures of downloads; %s is the address. The last
// row is every other kind's.
struct FileFailureText {
    std::int32_t kind;
    const char* key;
    std::u16string_view fallback;
};
constexpr FileFailureText kFileFailureTexts[] = {
    {core::kFileErrorAccessDenied, "IDS_TEMP_STORAGE_NO_SESSION", u"The request belongs to no session"},
    {core::kFileErrorPathNotFound, "IDS_TEMP_STORAGE_NO_RESOURCE", u"\"%s\" names no resource of downloadable files"},
    {core::kFileErrorStorageFailed, "IDS_TEMP_STORAGE_NOT_READ", u"The value stored under \"%s\" cannot be read"},
    {core::kFileErrorInvalidValue, "IDS_TEMP_STORAGE_NOT_A_FILE", u"The value stored under \"%s\" cannot become a file"},
    {core::kFileErrorNotFound, "IDS_TEMP_STORAGE_NOTHING_STORED", u"Nothing of the session is stored under \"%s\""},
};

[[noreturn]] void fileFailure(std::int32_t kind, const WString& address) {
    const FileFailureText* text = std::begin(kFileFailureTexts);
    while (text->kind != kind && text + 1 != std::end(kFileFailureTexts)) ++text;
    throw core::FileException(kind, address, substitute(platformText(text->key, text->fallback), {address}));
}

bool isControl(char16_t c) { return c < 0x20 || c == 0x7F; }

// An id names a value in every form the id reaches the storage in: an
// address, a request URL's segment, the url parameter of the files
// resource (cut at its first '&'). So it holds no separator of those forms
// and no '%', which decoding would change.
bool isStorageId(std::u16string_view id) {
    if (id.empty() || id.size() > kMaxIdLength) return false;
    for (const char16_t c : id)
        if (isControl(c) || c == u'/' || c == u'\\' || c == u'?' || c == u'#' || c == u'%' || c == u'&')
            return false;
    return true;
}

// The id of an address exactly of the storage's form; none for any other text.
std::optional<WString> idOfAddress(const WString& address) {
    if (!address.startsWith(kTempStorageAddressPrefix)) return std::nullopt;
    const std::u16string_view id = std::u16string_view(address).substr(kTempStorageAddressPrefix.size());
    if (!isStorageId(id)) return std::nullopt;
    return WString(id);
}

// A percent-decoded path segment that names a file by name: not empty, no
// step of a path, no separator and no control character.
bool isFileSegment(std::u16string_view segment) {
    if (segment.empty() || segment == u"." || segment == u"..") return false;
    for (const char16_t c : segment)
        if (isControl(c) || c == u'/' || c == u'\\') return false;
    return true;
}

// What an address or request URL names: the resource after "qorib" and the
// percent-decoded segments after the resource. The query, a fragment and
// the suffix of parameters the files resource appends ("&name=value") are
// cut off first; an absolute URL's scheme and authority, and a publication's
// base before "qorib", are passed over.
struct FileLocation {
    std::u16string_view resource;  // empty: no resource of downloadable files
    std::vector<WString> segments;
};

bool isKnownResource(std::u16string_view name) {
    if (name == kTempStorageResource) return true;
    for (const std::u16string_view resource : kInfoBaseResources)
        if (name == resource) return true;
    return false;
}

FileLocation locate(std::u16string_view address) {
    address = address.substr(0, address.find_first_of(u"?#&"));
    if (const std::size_t scheme = address.find(u"://");
        scheme != std::u16string_view::npos && address.substr(0, scheme).find(u'/') == std::u16string_view::npos) {
        const std::size_t path = address.find(u'/', scheme + 3);
        address = path == std::u16string_view::npos ? std::u16string_view() : address.substr(path);
    }
    if (address.starts_with(u'/')) address.remove_prefix(1);
    std::vector<std::u16string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t slash = address.find(u'/', start);
        parts.push_back(address.substr(start, slash == std::u16string_view::npos ? slash : slash - start));
        if (slash == std::u16string_view::npos) break;
        start = slash + 1;
    }
    FileLocation location;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] != kAddressRoot || !isKnownResource(parts[i + 1])) continue;
        location.resource = parts[i + 1];
        for (std::size_t j = i + 2; j < parts.size(); ++j) location.segments.push_back(core::url_decode(parts[j], false));
        break;
    }
    return location;
}

// A strong tag of one stored value: a new file for every put, so a new tag.
WString entityTagOf(const StoredFile& file) {
    core::EvpDigest digest(EVP_sha256());
    digest.add(file.name().data(), file.name().size());
    const std::uint64_t size = file.size();
    digest.add(&size, sizeof size);
    const auto value = digest.value<32>();
    return core::to_hex(value.data(), 16);
}

// The text of a text value; none for any other value.
std::optional<WString> textOf(core::IUnknown* value) {
    const auto storable = core::query<core::IStorableValue>(value);
    const auto text = core::query<core::IValue>(value);
    if (!storable || !text || storable->storageKind() != kTextKind) return std::nullopt;
    return text->getTextValue();
}

class TempStorageService final : public core::Counted<ITempStorageService> {
public:
    void putValue(IInfoBaseContext* context, WString& address, const Guid& ownerId, core::IUnknown* value,
                  const WString& targetMimeType) override {
        putMarkedValue(context, address, ownerId, value, targetMimeType, WString());
    }

    void putMarkedValue(IInfoBaseContext* context, WString& address, const Guid& ownerId, core::IUnknown* value,
                        const WString& targetMimeType, const WString& mark) override {
        const Guid seance = context ? context->currentSeanceId() : core::kNullGuid;
        if (seance.isNull())
            storageFailed(platformText("IDS_TEMP_STORAGE_NO_SESSION", u"The request belongs to no session"));
        WString id;
        if (address.empty()) {
            id = core::to_string(core::create_UUID());
        } else if (std::optional<WString> given = idOfAddress(address)) {
            id = std::move(*given);
        } else {
            notAnAddress(address);
        }
        Entry entry{nullptr, {}, targetMimeType, ownerId, {}, {}, mark};
        try {
            entry.file = storeValue(value, entry.kind);
        } catch (const TempStorageException&) {
            throw;
        } catch (const core::Exception&) {
            // The cause names the server's paths: the client is told less.
            storageFailed(platformText("IDS_TEMP_STORAGE_NOT_WRITTEN", u"the value cannot be written"));
        }
        entry.entityTag = entityTagOf(*entry.file);
        entry.stored = Clock::now();

        std::vector<Entry> gone;  // released outside the lock: their files are removed
        {
            std::lock_guard lock(mutex_);
            sweep(entry.stored, gone);
            Entry& slot = entries_[Key{seance, id}];
            gone.push_back(std::move(slot));
            slot = std::move(entry);
        }
        address = WString(kTempStorageAddressPrefix) + id;
    }

    // A binary value over the stored file; a text value gives its UTF-8 bytes.
    void getFiles(ComPtr<core::IUnknown>& value, IInfoBaseContext* context, const WString& address,
                  std::int32_t) override {
        value = nullptr;
        FileDownloadInfo info;
        FoundFile found = findFile(context, address, info);
        if (found.stored)
            value = ComPtr<core::IUnknown>(createStoredFileValue(std::move(found.stored)).get());
        else
            value = ComPtr<core::IUnknown>(core::create_binary_data_value(found.bytes).get());
    }

    // The stand-in keeps no presentations of addresses: every text is unknown.
    bool lookupPresentation(const WString&, AddressPresentation&) override { return false; }

    ComPtr<core::IUnknown> getFile(IInfoBaseContext* context, const WString& address, const std::vector<WString>&,
                                   FileDownloadInfo& info, const core::ParamMap&, bool, const WString&, bool,
                                   bool) override {
        FoundFile found = findFile(context, address, info);
        if (found.stored) {
            try {
                return ComPtr<core::IUnknown>(found.stored->open().get());
            } catch (const core::Exception&) {
                fileFailure(core::kFileErrorStorageFailed, address);
            }
        }
        const ComPtr<core::IRandomAccessStream> stream = core::create_memory_stream();
        core::write_all(stream.get(), found.bytes);
        stream->seek(0);
        return ComPtr<core::IUnknown>(stream.get());
    }

    bool getValue(IInfoBaseContext* context, const WString& address, ComPtr<core::IUnknown>& value,
                  core::IUnknown*) override {
        value = nullptr;
        const std::optional<Entry> entry = find(context, address);
        if (!entry) return false;
        try {
            if (entry->kind == kBinaryKind)
                value = ComPtr<core::IUnknown>(createStoredFileValue(entry->file).get());
            else
                value = core::read_stored_value(entry->kind, entry->file->readAll());
        } catch (const core::Exception&) {
            value = nullptr;
        }
        return value != nullptr;
    }

    bool removeValue(IInfoBaseContext* context, const WString& address) override {
        const Guid seance = context ? context->currentSeanceId() : core::kNullGuid;
        const std::optional<WString> id = idOfAddress(address);
        if (seance.isNull() || !id) return false;
        Entry removed;
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(Key{seance, *id});
        if (it == entries_.end()) return false;
        removed = std::move(it->second);
        entries_.erase(it);
        return !expired(removed, Clock::now());
    }

    bool removeById(IInfoBaseContext* context, const Guid& key) override {
        const Guid seance = context ? context->currentSeanceId() : core::kNullGuid;
        if (seance.isNull()) return false;
        Entry removed;  // released outside the lock: its file is removed
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(Key{seance, core::to_string(key)});
        if (it == entries_.end()) return false;
        removed = std::move(it->second);
        entries_.erase(it);
        return true;
    }

    bool hasMark(IInfoBaseContext* context, const WString& address, const WString& mark) override {
        const std::optional<Entry> entry = find(context, address);
        return entry && !mark.empty() && entry->mark == mark;
    }

    void forgetSeance(const Guid& seanceId) override {
        std::vector<Entry> gone;  // released outside the lock: their files are removed
        std::lock_guard lock(mutex_);
        const auto first = entries_.lower_bound(Key{seanceId, WString()});
        auto last = first;
        while (last != entries_.end() && last->first.seance == seanceId) gone.push_back(std::move((last++)->second));
        entries_.erase(first, last);
    }

    // "qorib/data/<owner>/<kind>/<name>", each segment percent-encoded.
    bool getInfoBaseFileUrl(core::IUnknown* value, const WString& text, core::IUnknown* key,
                            WString& address) override {
        const auto storable = core::query<core::IStorableValue>(key);
        const auto number = core::query<core::IValue>(key);
        if (storable && number && storable->storageKind() == "number")
            return getInfoBaseFileUrlByNumber(value, text, number->getNumber(), address);
        const std::optional<WString> name = textOf(key);
        if (!name || name->empty()) return false;
        return infoBaseFileUrl(value, text, core::url_encode(*name), address);
    }

    // "qorib/data/<owner>/<kind>/number/<n>" for a whole number not below 0.
    bool getInfoBaseFileUrlByNumber(core::IUnknown* value, const WString& text, const core::Numeric& number,
                                    WString& address) override {
        const std::string& digits = number.toString();
        if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
        return infoBaseFileUrl(value, text, u"number/" + WString::fromAscii(digits), address);
    }

private:
    struct Key {
        Guid seance;
        WString id;
        bool operator<(const Key& other) const {
            return seance != other.seance ? seance < other.seance : id < other.id;
        }
    };
    struct Entry {
        std::shared_ptr<const StoredFile> file;
        std::string kind;  // kBinaryKind, or the storable kind of the value
        WString mimeType;  // the target MIME type it was put with
        Guid ownerId;
        WString entityTag;
        Clock::time_point stored;
        WString mark;  // empty: none
    };
    // A file found for download: a stored value's file, or the bytes of an infobase file.
    struct FoundFile {
        std::shared_ptr<const StoredFile> stored;
        std::string bytes;
    };

    static bool expired(const Entry& entry, Clock::time_point now) {
        return !entry.file || now - entry.stored > kLifetime;
    }

    // Moves the entries past their lifetime into `gone`. Under mutex_.
    void sweep(Clock::time_point now, std::vector<Entry>& gone) {
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (!expired(it->second, now)) {
                ++it;
                continue;
            }
            gone.push_back(std::move(it->second));
            it = entries_.erase(it);
        }
    }

    // The file of a value: binary data as it is, any other storable value
    // in its stored form (its kind says how to make it again).
    std::shared_ptr<const StoredFile> storeValue(core::IUnknown* value, std::string& kind) {
        if (const auto binary = core::query<core::IBinaryDataValue>(value)) {
            kind = kBinaryKind;
            const ComPtr<core::IRandomAccessStream> source = binary->getStream();
            return StoredFile::copy(directory_.path(), source.get());
        }
        const auto storable = core::query<core::IStorableValue>(value);
        if (!storable)
            storageFailed(platformText("IDS_TEMP_STORAGE_NOT_STORABLE", u"the value cannot be kept in the storage"));
        kind = storable->storageKind();
        return StoredFile::write(directory_.path(), storable->serialize());
    }

    // The context's entry under an address of the storage's form.
    std::optional<Entry> find(IInfoBaseContext* context, const WString& address) {
        const Guid seance = context ? context->currentSeanceId() : core::kNullGuid;
        const std::optional<WString> id = idOfAddress(address);
        if (seance.isNull() || !id) return std::nullopt;
        return findEntry(seance, *id);
    }

    std::optional<Entry> findEntry(const Guid& seance, const WString& id) {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(Key{seance, id});
        if (it == entries_.end() || expired(it->second, Clock::now())) return std::nullopt;
        return it->second;
    }

    FoundFile findFile(IInfoBaseContext* context, const WString& address, FileDownloadInfo& info) {
        if (!context || context->currentSeanceId().isNull()) fileFailure(core::kFileErrorAccessDenied, address);
        const FileLocation location = locate(address);
        if (location.resource.empty()) fileFailure(core::kFileErrorPathNotFound, address);
        if (location.resource == kTempStorageResource) {
            if (location.segments.size() != 1 || !isStorageId(location.segments.front()))
                fileFailure(core::kFileErrorNotFound, address);
            const std::optional<Entry> entry = findEntry(context->currentSeanceId(), location.segments.front());
            if (!entry) fileFailure(core::kFileErrorNotFound, address);
            if (entry->kind != kBinaryKind && entry->kind != kTextKind)
                fileFailure(core::kFileErrorInvalidValue, address);
            info.fileName = location.segments.front();
            info.mimeType = entry->mimeType.empty() ? WString(kDefaultMimeType) : entry->mimeType;
            info.charset.clear();
            // No disposition of its own: the answer goes out as an attachment
            // (the default), and a client that holds the value still gets
            // 304; "attachment" named here would rule out 304 for every download.
            info.disposition.clear();
            info.entityTag = entry->entityTag;
            info.maxAge = 0;
            return FoundFile{entry->file, {}};
        }
        for (const WString& segment : location.segments)
            if (!isFileSegment(segment)) fileFailure(core::kFileErrorNotFound, address);
        InfoBaseFile file;
        if (location.segments.empty() || !context->openInfoBaseFile(location.resource, location.segments, file))
            fileFailure(core::kFileErrorNotFound, address);
        info.fileName = file.name;
        info.mimeType = file.mimeType.empty() ? WString(kDefaultMimeType) : file.mimeType;
        info.charset = file.charset;
        info.disposition = file.disposition;
        info.entityTag = file.entityTag;
        info.maxAge = 0;
        return FoundFile{nullptr, std::move(file.bytes)};
    }

    static bool infoBaseFileUrl(core::IUnknown* owner, const WString& kind, const WString& encodedKey,
                                WString& address) {
        const std::optional<WString> ownerName = textOf(owner);
        if (!ownerName || ownerName->empty() || kind.empty()) return false;
        address = WString(kAddressRoot) + u"/" + WString(kDataResource) + u"/" + core::url_encode(*ownerName) +
                  u"/" + core::url_encode(kind) + u"/" + encodedKey;
        return true;
    }

    StoreDirectory directory_{"zorv-temp-storage"};
    std::mutex mutex_;
    std::map<Key, Entry> entries_;  // guarded by mutex_
};

}  // namespace

ComPtr<ITempStorageService> createTempStorageService() {
    return core::makeObject<TempStorageService, ITempStorageService>();
}

}  // namespace host
