// The file-mode entry: one connection per publication, which opens the
// infobase in-process on the first request and runs every request as a job
// on its worker thread (or inline on the caller's thread).
#pragma once
#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "LocalInfoBaseContextImpl.h"
#include "zorv/Entry.h"

namespace zorvcore {

inline constexpr Guid CLSID_LocalInfoBasePontrelConnection = zorv::CLSID_LocalInfoBasePontrelConnection;

// One request of a local connection, shared by the caller and the worker.
struct LocalRequestJob {
    std::uint32_t requestNumber = 0;
    Guid sessionId;
    core::ComPtr<ILocalInfoBaseContext> context;
    core::ComPtr<core::IUnknown> request;
    core::ComPtr<host::IResponseFactory> responseFactory;
    core::ComPtr<host::ICallResponse> result;
    // The connection the request came on, bound to the thread that runs it.
    core::ComPtr<core::IUnknown> connection;
};

// Runs a job: the request goes to acceptRequest with a handler that lends
// it the local infobase. Never throws: every failure becomes the job's answer.
void runLocalRequestJob(LocalRequestJob& job) noexcept;

// The worker thread: one unbounded queue under a mutex and two condition
// variables; each job fulfils its promise whatever way it ends.
class ConnectionWorkerThread {
public:
    enum State : std::uint32_t { kCreated = 0, kRunning = 1, kStopped = 2 };

    ConnectionWorkerThread();
    ~ConnectionWorkerThread();
    ConnectionWorkerThread(const ConnectionWorkerThread&) = delete;
    ConnectionWorkerThread& operator=(const ConnectionWorkerThread&) = delete;

    // Runs the job on the worker and waits for it; a stopped worker refuses
    // it with 503.
    void submit(const std::shared_ptr<LocalRequestJob>& job);
    // Lets the jobs queued so far run, then ends and joins the thread.
    void stop();
    std::uint32_t state() const { return state_.load(); }

private:
    struct QueueNode {
        std::shared_ptr<LocalRequestJob> job;  // null: the stop marker
        std::promise<void> done;
        std::unique_ptr<QueueNode> next;
    };
    void run();
    // Appends a node; false for a job once the worker is stopped.
    bool enqueue(std::unique_ptr<QueueNode> node);

    std::atomic<std::uint32_t> state_{kCreated};
    std::mutex mutex_;
    std::condition_variable notFull_, notEmpty_;
    std::unique_ptr<QueueNode> head_;
    QueueNode* tail_ = nullptr;
    std::uint32_t count_ = 0;
    const std::uint32_t capacity_ = 0xFFFFFFFFu;
    std::thread thread_;
};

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

    // Stops the worker and closes the cached context.
    void stop();

private:
    core::ComPtr<ILocalInfoBaseContext> getContext(const WString& path, const WString& connectString,
                                                   const Guid& sessionId);

    std::shared_ptr<LocalInfoBaseSettings> settings_;
    core::ComPtr<LocalInfoBaseContextFactory> factory_;
    ConnectionWorkerThread worker_;
    std::mutex contextLock_;
    core::ComPtr<ILocalInfoBaseContext> context_;
    std::atomic<std::uint32_t> requestCounter_{0};
};

}  // namespace zorvcore
