// The service that takes the host of the process's temporary files: the
// files the platform makes without naming a directory go to the host's.
#include <mutex>

#include "LocalInfoBaseServices.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

class TempFileHostService final : public core::Counted<ITempFileHostService> {
public:
    void setTempFileHost(core::ITempFileHost* host) override {
        ComPtr<core::ITempFileHost> previous(host);  // the one replaced, released outside the lock
        {
            std::lock_guard lock(mutex_);
            host_.swap(previous);
        }
        if (host) core::set_temp_directory(host->directory());
    }

private:
    std::mutex mutex_;
    ComPtr<core::ITempFileHost> host_;  // guarded by mutex_
};

}  // namespace

ComPtr<ITempFileHostService> createTempFileHostService() {
    return core::makeObject<TempFileHostService, ITempFileHostService>();
}

}  // namespace host
