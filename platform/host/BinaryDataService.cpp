// Keeps binary values for download: each goes into the temporary storage
// of the context's seance under an id the storage chooses.
#include "PlatformServices.h"
#include "host/Files.h"

namespace host {

namespace {

class BinaryDataService final : public core::Counted<IBinaryDataService> {
public:
    bool store(IInfoBaseContext* context, WString& address, const Guid& storageId, core::IUnknown* value) override {
        auto* storage = core::queryService<ITempStorageService>();
        if (!storage) return false;
        WString chosen;
        try {
            storage->putValue(context, chosen, storageId, value, WString());
        } catch (const TempStorageException&) {
            return false;
        }
        address = chosen;
        return true;
    }
};

}  // namespace

ComPtr<IBinaryDataService> createBinaryDataService() {
    return core::makeObject<BinaryDataService, IBinaryDataService>();
}

}  // namespace host
