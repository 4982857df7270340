// A seance's store of byte values (the parts of uploads): each value a file
// of the process's directory of context objects, named by a UUID of its own
// (never by its key), removed when the value is removed or replaced. The
// seance's values together stay within the upload bound of the publication.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "PlatformServices.h"
#include "StoreDirectory.h"
#include "StoredFile.h"
#include "host/Files.h"

namespace host {

namespace {

// The length of a part number as the upload's parts are keyed ("%010i").
constexpr std::size_t kPartNumberLength = 10;

std::uint64_t uploadLimit() {
    auto* limits = core::queryService<IUploadLimitService>();
    return limits ? limits->getUploadLimit() : IUploadLimitService::kDefaultLimit;
}

// Ten characters as "%010i" writes a number: ten digits, or '-' and nine.
bool isPartNumber(std::string_view text) {
    if (text.size() != kPartNumberLength) return false;
    if (text.front() == '-') text.remove_prefix(1);
    return text.find_first_not_of("0123456789") == std::string_view::npos;
}

[[noreturn]] void tooLarge(std::uint64_t limit) {
    const WString reason = substitute(
        platformText("IDS_CONTEXT_OBJECTS_TOO_LARGE", u"the session's stored parts would pass %s bytes"),
        {core::toWString(limit)});
    throw MultipartFormException(
        MultipartFormException::kTooLarge,
        substitute(platformText("IDS_MULTIPART_TOO_LARGE", u"The form data is larger than allowed: %s"), {reason}));
}

class ContextObjectRegistry final : public core::Counted<IContextObjectRegistry> {
public:
    explicit ContextObjectRegistry(std::shared_ptr<StoreDirectory> directory) : directory_(std::move(directory)) {}

    // The bytes are counted before the copy (reserved while it runs), so
    // parts arriving on parallel requests cannot pass the bound together.
    void update(const NString& key, core::IUnknown* value) override {
        const auto binary = core::query<core::IBinaryDataValue>(value);
        if (!binary) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "value is binary data");
        const std::uint64_t size = binary->size();
        const std::uint64_t limit = uploadLimit();
        {
            std::lock_guard lock(mutex_);
            const auto it = values_.find(key);
            const std::uint64_t kept = stored_ + reserved_ - (it == values_.end() ? 0 : it->second->size());
            if (size > limit || kept > limit - size) tooLarge(limit);
            reserved_ += size;
        }
        std::shared_ptr<const StoredFile> file;
        try {
            const ComPtr<core::IRandomAccessStream> source = binary->getStream();
            file = StoredFile::copy(directory_->path(), source.get());
        } catch (...) {
            std::lock_guard lock(mutex_);
            reserved_ -= size;
            throw;
        }
        std::shared_ptr<const StoredFile> replaced;  // removed outside the lock
        std::lock_guard lock(mutex_);
        reserved_ -= size;
        std::shared_ptr<const StoredFile>& slot = values_[key];
        if (slot) stored_ -= slot->size();
        replaced = std::exchange(slot, std::move(file));
        stored_ += slot->size();
    }

    ComPtr<core::IUnknown> find(const NString& key) override {
        std::shared_ptr<const StoredFile> file;
        {
            std::lock_guard lock(mutex_);
            const auto it = values_.find(key);
            if (it == values_.end()) return nullptr;
            file = it->second;
        }
        return ComPtr<core::IUnknown>(createStoredFileValue(std::move(file)).get());
    }

    // The callers give one key twice (a prefix, or a part's whole key).
    void remove(const NString& firstKey, const NString&, bool) override {
        std::vector<std::shared_ptr<const StoredFile>> removed;  // removed outside the lock
        std::lock_guard lock(mutex_);
        for (auto it = values_.lower_bound(firstKey); it != values_.end() && it->first.starts_with(firstKey);) {
            const std::string_view rest = std::string_view(it->first).substr(firstKey.size());
            if (!rest.empty() && !isPartNumber(rest)) {
                ++it;
                continue;
            }
            stored_ -= it->second->size();
            removed.push_back(std::move(it->second));
            it = values_.erase(it);
        }
    }

private:
    const std::shared_ptr<StoreDirectory> directory_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const StoredFile>, std::less<>> values_;  // guarded by mutex_
    std::uint64_t stored_ = 0;    // the bytes of values_; guarded by mutex_
    std::uint64_t reserved_ = 0;  // the bytes of the copies under way; guarded by mutex_
};

}  // namespace

ComPtr<IContextObjectRegistry> createContextObjectRegistry(std::shared_ptr<StoreDirectory> directory) {
    return core::makeObject<ContextObjectRegistry, IContextObjectRegistry>(std::move(directory));
}

}  // namespace host
