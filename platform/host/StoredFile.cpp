// Files of the stores of values, and binary values over them.
#include "StoredFile.h"

#include "coreqx/Counted.h"

namespace host {

namespace {

// Each stored file is filled once, under a fresh UUID name in the caller's directory, and then
// handed out as a shared const object. copy and write differ only in the filler they pass to make.
// The file lives as long as that object: its destructor removes the file.
constexpr std::size_t kCopyChunk = 64 * 1024;

// Sharing ownership keeps the file on disk while the value lives, even after a store has dropped
// its own pointer.
class StoredFileValue final : public core::Counted<core::IBinaryDataValue> {
public:
    explicit StoredFileValue(std::shared_ptr<const StoredFile> file) : file_(std::move(file)) {}
    core::ComPtr<core::IRandomAccessStream> getStream() override { return file_->open(); }
    std::uint64_t size() override { return file_->size(); }

private:
    std::shared_ptr<const StoredFile> file_;
};

}  // namespace

template <class Fill>
std::shared_ptr<const StoredFile> StoredFile::make(const std::filesystem::path& directory, Fill&& fill) {
    std::string name = core::to_string(core::create_UUID()).toUtf8();
    std::filesystem::path path = directory / name;
    std::uint64_t size = 0;
    try {
        const core::ComPtr<core::IRandomAccessStream> target = core::open_file_stream(path.string(), true, true);
        target->truncate(0);
        fill(*target);
        target->flush();
        size = target->size();
    } catch (...) {
        // No StoredFile owns the path yet, so a half-written file is removed here. The removal's
        // own error is dropped so that the first failure reaches the caller.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw;
    }
    return std::shared_ptr<const StoredFile>(new StoredFile(std::move(path), std::move(name), size));
}

std::shared_ptr<const StoredFile> StoredFile::copy(const std::filesystem::path& directory,
                                                   core::IRandomAccessStream* source) {
    return make(directory, [source](core::IRandomAccessStream& target) {
        // A null source gives an empty file, not an error.
        if (!source) return;
        // With full reads, 150000 bytes go over as 65536, 65536 and 18928; a read of 0 ends the
        // loop.
        std::string chunk(kCopyChunk, '\0');
        while (const std::size_t n = source->read(chunk.data(), chunk.size())) target.write(chunk.data(), n);
    });
}

std::shared_ptr<const StoredFile> StoredFile::write(const std::filesystem::path& directory, std::string_view bytes) {
    return make(directory, [bytes](core::IRandomAccessStream& target) { target.write(bytes.data(), bytes.size()); });
}

StoredFile::~StoredFile() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

core::ComPtr<core::IRandomAccessStream> StoredFile::open() const {
    return core::open_file_stream(path_.string(), false, false);
}

std::string StoredFile::readAll() const { return core::read_all(open().get()); }

core::ComPtr<core::IBinaryDataValue> createStoredFileValue(std::shared_ptr<const StoredFile> file) {
    return core::makeObject<StoredFileValue, core::IBinaryDataValue>(std::move(file));
}

}  // namespace host
