// The upload bound of the publication: set by the connection when it makes
// its contexts, read by every upload.
#include <atomic>

#include "PlatformServices.h"
#include "host/Files.h"

namespace host {

namespace {

class UploadLimitService final : public core::Counted<IUploadLimitService> {
public:
    void setUploadLimit(std::uint64_t bytes) override { limit_.store(bytes, std::memory_order_relaxed); }
    std::uint64_t getUploadLimit() override { return limit_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> limit_{kDefaultLimit};
};

}  // namespace

ComPtr<IUploadLimitService> createUploadLimitService() {
    return core::makeObject<UploadLimitService, IUploadLimitService>();
}

}  // namespace host
