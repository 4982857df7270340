// The temporary storage of the process: values put for a seance are kept as
// files in a directory of the platform's temporary directory, made when the
// first value is put. Each value is the file <key> with the sidecar
// <key>.json naming its seance and target MIME type; the sidecar is written
// last, so a value is found only once it is whole. Files of every seance are
// kept until the process ends, when the service removes the directory.
//
// An address is exactly "temp/<key>" with the key in its text form; anything
// else is refused before any file is looked at, so no text from outside
// ever becomes a path.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "PlatformServices.h"
#include "coreqx/Counted.h"
#include "host/Application.h"

namespace host {

namespace {

namespace fs = std::filesystem;

constexpr std::u16string_view kAddressPrefix = u"temp/";
constexpr const char* kModule = "platform";
constexpr std::size_t kCopyChunk = 64 * 1024;
// The largest sidecar read back (it holds a seance id and a MIME type).
constexpr std::uintmax_t kMaxSidecarSize = 64 * 1024;

[[noreturn]] void storageFailed(const std::string& what) {
    throw TempStorageException(substitute(platformText("IDS_TEMP_STORAGE_FAILED", u"The temporary storage failed: %s"),
                                          {WString::fromUtf8(what)}));
}

[[noreturn]] void nothingStored(const WString& address) {
    throw core::FileException(substitute(
        platformText("IDS_TEMP_STORAGE_NOTHING_STORED", u"Nothing of the session is stored under \"%s\""), {address}));
}

// The key an address names; nullopt unless it is "temp/" and a key exactly
// as core::to_string writes it.
std::optional<Guid> keyOfAddress(const WString& address) {
    if (!address.startsWith(kAddressPrefix)) return std::nullopt;
    const std::u16string_view text = std::u16string_view(address).substr(kAddressPrefix.size());
    Guid key;
    if (!core::from_string(text, key) || core::to_string(key) != text) return std::nullopt;
    return key;
}

void writeFile(const fs::path& path, std::string_view data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) storageFailed("cannot write " + path.string());
}

class TempStorageService final : public core::Counted<ITempStorageService> {
public:
    ~TempStorageService() override {
        if (directory_.empty()) return;
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }

    void putValue(IInfoBaseContext* context, WString& address, const Guid& key, core::IUnknown* value,
             const WString& targetMimeType) override {
        if (!context) throw core::IllegalArgumentException(kModule, __LINE__, __FILE__, "context != nullptr");
        const auto binary = core::query<core::IBinaryDataValue>(value);
        if (!binary) throw core::IllegalArgumentException(kModule, __LINE__, __FILE__, "value is binary data");
        const Guid seance = context->currentSeanceId();
        if (seance.isNull()) storageFailed("the request belongs to no session");
        const std::string name = core::to_string(key).toUtf8();

        std::lock_guard lock(mutex_);
        const fs::path directory = storageDirectory();
        const fs::path data = directory / name, sidecar = directory / (name + ".json"),
                       part = directory / (name + ".part");
        if (const std::optional<nlohmann::json> existing = readSidecar(sidecar);
            existing && existing->value("seance", std::string()) != core::to_string(seance).toUtf8())
            storageFailed("the key is taken by another session");
        try {
            copyValue(binary.get(), part);
            std::error_code error;
            fs::rename(part, data, error);
            if (error) storageFailed("cannot store " + data.string() + ": " + error.message());
            const nlohmann::json description = {{"seance", core::to_string(seance).toUtf8()},
                                                {"mimeType", targetMimeType.toUtf8()}};
            writeFile(part, description.dump());
            fs::rename(part, sidecar, error);
            if (error) storageFailed("cannot store " + sidecar.string() + ": " + error.message());
        } catch (const TempStorageException&) {
            std::error_code ignored;
            fs::remove(part, ignored);
            throw;
        } catch (const core::Exception& e) {
            std::error_code ignored;
            fs::remove(part, ignored);
            storageFailed(e.description().toUtf8());
        }
        address = WString(kAddressPrefix) + core::to_string(key);
    }

    // A copy of the stored value; the flags change nothing.
    void getFiles(ComPtr<core::IUnknown>& value, IInfoBaseContext* context, const WString& address,
                       std::int32_t) override {
        value = nullptr;
        const std::optional<Guid> key = keyOfAddress(address);
        if (!key) {
            throw core::FileException(substitute(
                platformText("IDS_TEMP_STORAGE_NOT_AN_ADDRESS", u"\"%s\" is not an address of the temporary storage"),
                {address}));
        }
        const Guid seance = context ? context->currentSeanceId() : core::kNullGuid;
        if (seance.isNull()) nothingStored(address);
        const std::string name = core::to_string(*key).toUtf8();

        std::lock_guard lock(mutex_);
        if (directory_.empty()) nothingStored(address);
        const std::optional<nlohmann::json> description = readSidecar(directory_ / (name + ".json"));
        if (!description || description->value("seance", std::string()) != core::to_string(seance).toUtf8())
            nothingStored(address);
        try {
            const ComPtr<core::IRandomAccessStream> file =
                core::open_file_stream((directory_ / name).string(), false, false);
            value = ComPtr<core::IUnknown>(core::create_binary_data_val_ex(file.get()).get());
        } catch (const core::Exception&) {
            nothingStored(address);
        }
    }

    // The stand-in keeps no presentations of addresses: every text is unknown.
    bool lookupPresentation(const WString&, AddressPresentation&) override { return false; }

private:
    // Made on first use: private to the process and its user.
    const fs::path& storageDirectory() {
        if (!directory_.empty()) return directory_;
        std::string pattern = (fs::path(core::temp_directory()) / "zorv-temp-storage-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) storageFailed("cannot make a directory in " + core::temp_directory());
        directory_ = pattern;
        return directory_;
    }

    // The sidecar's description; nullopt when there is none or it is unreadable.
    static std::optional<nlohmann::json> readSidecar(const fs::path& path) {
        std::error_code error;
        if (!fs::is_regular_file(path, error) || fs::file_size(path, error) > kMaxSidecarSize || error)
            return std::nullopt;
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        nlohmann::json description = nlohmann::json::parse(text, nullptr, false);
        if (!description.is_object()) return std::nullopt;
        return description;
    }

    static void copyValue(core::IBinaryDataValue* value, const fs::path& path) {
        const ComPtr<core::IRandomAccessStream> source = value->getStream();
        if (!source) storageFailed("the value has no data");
        const ComPtr<core::IRandomAccessStream> target = core::open_file_stream(path.string(), true, true);
        target->truncate(0);
        std::string chunk(kCopyChunk, '\0');
        while (const std::size_t n = source->read(chunk.data(), chunk.size())) target->write(chunk.data(), n);
        target->flush();
    }

    std::mutex mutex_;
    fs::path directory_;
};

}  // namespace

ComPtr<ITempStorageService> createTempStorageService() { return core::makeObject<TempStorageService, ITempStorageService>(); }

}  // namespace host
