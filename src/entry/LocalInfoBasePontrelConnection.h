// The file-mode entry: one connection per publication, which opens the
// infobase in-process on the first request and runs every request as a job
// on its worker thread (or inline on the caller's thread).
#pragma once
#include <atomic>
#include <memory>
#include <mutex>

#include "entry/ConnectionWorkerThread.h"
#include "entry/LocalInfoBaseContextFactory.h"
#include "module/ComponentGlue.h"
#include "zorv/Entry.h"

namespace zorvcore {

inline constexpr Guid CLSID_LocalInfoBasePontrelConnection = zorv::CLSID_LocalInfoBasePontrelConnection;

class LocalInfoBasePontrelConnection : public CountedObject<zorv::ILocalInfoBasePontrelConnection> {
public:
    LocalInfoBasePontrelConnection();
    ~LocalInfoBasePontrelConnection() override;
    core::Result init() { return core::kOk; }

    void handleRequest(core::ComPtr<host::IAnswerObject>& result, core::IUnknown* request,
                       host::IResponseFactory* responseFactory) override;
    void setApplicationName(const WString& name) override { settings_->applicationName = name; }
    void setTempFilesPath(const WString& path) override { settings_->tempFilesPath = path; }
    void setDebugSettings(const zorv::DebugSettingsRecord& settings, std::uint8_t attach) override;
    void setOpenFlag(std::uint8_t flag) override { settings_->openFlag = flag; }
    void setRunInline(std::uint8_t runInline) override { settings_->runInline = runInline; }
    void setCallbacks(const zorv::LocalConnectionCallbacks& callbacks) override { settings_->callbacks = callbacks; }
    void setUploadLimit(std::uint64_t bytes) override { settings_->uploadLimit = bytes; }

    // Stops the worker and closes the cached context.
    void stop();

private:
    core::ComPtr<ILocalInfoBaseContext> getContext(const WString& connectString);
    // True when the connect string names a File (the file infobase).
    bool namesFile(const WString& connectString);

    std::shared_ptr<LocalInfoBaseSettings> settings_;
    core::ComPtr<LocalInfoBaseContextFactory> factory_;
    ConnectionWorkerThread worker_;
    std::mutex contextLock_;
    core::ComPtr<ILocalInfoBaseContext> context_;
    std::atomic<std::uint32_t> requestCounter_{0};
    // The last connect string found to name a File: the next requests of the
    // publication bring the same and need not parse it again.
    WString fileConnectString_;  // guarded by contextLock_
};

}  // namespace zorvcore
