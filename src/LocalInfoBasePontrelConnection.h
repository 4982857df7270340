// The file-mode entry: one connection per publication, which opens the
// infobase in-process on the first request and runs every request as a job
// on its worker thread (or inline on the caller's thread).
#pragma once
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "LocalInfoBaseContextImpl.h"
#include "zorv/Entry.h"

namespace zorvcore {

inline constexpr Guid CLSID_LocalInfoBasePontrelConnection = zorv::CLSID_LocalInfoBasePontrelConnection;

// One request of a local connection: the caller's, lent to the worker.
struct LocalRequestJob {
    std::uint32_t requestNumber = 0;
    Guid sessionId;
    core::ComPtr<ILocalInfoBaseContext> context;
    // The request belongs to a seance: the context is made ready for it on
    // the thread that runs the request, before the request.
    bool prepareForSession = false;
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
// variables; each job is marked done whatever way it ends. The queue's
// nodes belong to the callers, who wait until their job is done.
class ConnectionWorkerThread {
public:
    enum State : std::uint32_t { kCreated = 0, kRunning = 1, kStopped = 2 };

    ConnectionWorkerThread();
    ~ConnectionWorkerThread();
    ConnectionWorkerThread(const ConnectionWorkerThread&) = delete;
    ConnectionWorkerThread& operator=(const ConnectionWorkerThread&) = delete;

    // Runs the job on the worker and waits for it; a stopped worker refuses
    // it with 503.
    void submit(LocalRequestJob& job);
    // Lets the jobs queued so far run, then ends and joins the thread.
    void stop();
    std::uint32_t state() const { return state_.load(); }

private:
    struct QueueNode {
        LocalRequestJob* job = nullptr;  // null: the stop marker
        bool done = false;               // guarded by mutex_
        std::condition_variable finished;
        QueueNode* next = nullptr;
    };
    void run();
    // Appends a node; false for a job once the worker is stopped.
    bool enqueue(QueueNode& node);

    std::atomic<std::uint32_t> state_{kCreated};
    std::mutex mutex_;
    std::condition_variable notFull_, notEmpty_;
    QueueNode* head_ = nullptr;
    QueueNode* tail_ = nullptr;
    std::uint32_t count_ = 0;
    const std::uint32_t capacity_ = 0xFFFFFFFFu;
    QueueNode stopMarker_;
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
