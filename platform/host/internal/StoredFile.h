// A file of a store of values: named by a new UUID in the store's directory
// (never by a text from outside), written once and read many times, and
// removed when the last holder lets it go. A value over it keeps it alive,
// so a reader is never left without its file when the store replaces it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/Component.h"
#include "core/Streams.h"
#include "core/Value.h"

namespace host {

class StoredFile {
public:
    // A new file in the directory holding the stream's data from its current
    // position, or the bytes; core::Exception when it cannot be written
    // (nothing is left behind then).
    static std::shared_ptr<const StoredFile> copy(const std::filesystem::path& directory,
                                                  core::IRandomAccessStream* source);
    static std::shared_ptr<const StoredFile> write(const std::filesystem::path& directory, std::string_view bytes);
    ~StoredFile();
    StoredFile(const StoredFile&) = delete;
    StoredFile& operator=(const StoredFile&) = delete;

    // The file's name in its directory (a UUID's text).
    const std::string& name() const { return name_; }
    std::uint64_t size() const { return size_; }
    // A read-only stream of its own over the file, at its start.
    core::ComPtr<core::IRandomAccessStream> open() const;
    std::string readAll() const;

private:
    StoredFile(std::filesystem::path path, std::string name, std::uint64_t size)
        : path_(std::move(path)), name_(std::move(name)), size_(size) {}
    template <class Fill>
    static std::shared_ptr<const StoredFile> make(const std::filesystem::path& directory, Fill&& fill);

    const std::filesystem::path path_;
    const std::string name_;
    const std::uint64_t size_;
};

// A binary data value whose data is the stored file (no copy is made).
core::ComPtr<core::IBinaryDataValue> createStoredFileValue(std::shared_ptr<const StoredFile> file);

}  // namespace host
