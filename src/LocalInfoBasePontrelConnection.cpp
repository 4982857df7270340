/*
 * Answers the host's requests for a file infobase. handleRequest accepts a request by its connect
 * string, fetches or creates the one shared context, packs what the run needs into a job on its
 * own stack and has it run on the calling thread or on the worker; both ways go through
 * runLocalRequestJob. Failures on the way become error answers, and an invalid context is dropped
 * after the request so that the next one starts afresh. The worker takes jobs one at a time from a
 * linked queue whose job nodes belong to the waiting callers. stop ends the worker before it
 * closes the context.
 */
#include "LocalInfoBasePontrelConnection.h"

#include "PontrelException.h"
#include "PontrelInfoBaseImpl.h"
#include "ResourceRegistrar.h"
#include "core/Logger.h"
#include "core/Params.h"
#include "host/Registry.h"
#include "host/Services.h"

namespace zorvcore {
namespace {

constexpr const char* kUnit = "PontrelInfoBaseImpl";
constexpr std::uint32_t kCallScopeSlot = 1;

host::IProcessContextService* processContext() { return core::queryService<host::IProcessContextService>(); }

// Lends the job's local infobase to acceptRequest; lives on the job's stack.
class LocalContextCallHandler final : public InterfaceMap<zorv::IInfoBaseCallHandler> {
public:
    explicit LocalContextCallHandler(ILocalInfoBaseContext* context) : context_(context) {}
    Result queryInterface(const Guid& iid, void** out) override {
        if (!out) return core::kPointer;
        core::IUnknown* p = findInterface(iid);
        *out = p;
        return p ? core::kOk : core::kNoInterface;
    }
    // Counting is a formality: the object ends with the job's stack frame whatever references are
    // held, so acceptRequest and what it calls must not keep the handler.
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }

    core::ComPtr<host::IInfoBaseContext> getInfoBaseContext() override {
        if (!context_) throwAssertionFailure(__LINE__, kUnit, "context != nullptr");
        return context_->getConnection();
    }
    void runCall(core::ComPtr<core::IUnknown>& result, zorv::IInfoBasePontrelCallable* call, std::uint32_t callId) override {
        if (!context_) throwAssertionFailure(__LINE__, kUnit, "context != nullptr");
        context_->runInContext(result, call, callId);
    }
    void callReleased() override {}

private:
    ILocalInfoBaseContext* context_;
};

// The error answer of a failure that reached the entry, for the request.
core::ComPtr<host::ICallResponse> answerFailure(host::IResponseFactory* factory, host::IHttpRequest* request) {
    try {
        // Must be reached from a catch block: the bare throw picks up the exception being handled,
        // and with none active it ends the process. PontrelException comes first so that it keeps
        // its own content; the other two are wrapped with code 0. An exception outside these three
        // types passes on to the caller.
        throw;
    } catch (const PontrelException& e) {
        return writeExceptionResponse(factory, e);
    } catch (const core::Exception& e) {
        return writeExceptionResponse(factory, PontrelException(0, request, {}, exceptionObject(e)));
    } catch (const std::exception& e) {
        core::Exception wrapped(WString::fromUtf8(e.what()));
        return writeExceptionResponse(factory, PontrelException(0, request, {}, exceptionObject(wrapped)));
    }
}

}  // namespace

ZORV_CLASS_RECORD(localConnection, &CLSID_LocalInfoBasePontrelConnection,
                  &createAggregatable<LocalInfoBasePontrelConnection>, core::kClassKindCounted)

void runLocalRequestJob(LocalRequestJob& job) noexcept {
    auto http = core::query<host::IHttpRequest>(job.request.get());
    auto* context = processContext();
    core::ComPtr<core::IUnknown> previousConnection;
    try {
        auto scope = core::createObject<host::ICallScope>(host::ICallScope::clsid);
        if (context) {
            context->setCurrentContext(kCallScopeSlot, scope.get());
            previousConnection = context->getCurrentContext(host::kConnectionContextSlot);
            context->setCurrentContext(host::kConnectionContextSlot, job.connection.get());
        }
        try {
            // Done before the request is accepted, because this may replace the connection that
            // the handler hands out. A failure here skips the request and becomes its error
            // answer.
            if (job.prepareForSession) job.context->prepareForSession(job.sessionId);
            LocalContextCallHandler handler(job.context.get());
            core::ComPtr<core::IUnknown> result;
            infoBaseService().acceptRequest(result, &handler, job.request.get(), job.responseFactory.get(),
                                            job.sessionId, job.requestNumber);
            job.result = core::query<host::ICallResponse>(result.get());
        } catch (...) {
            job.result = answerFailure(job.responseFactory.get(), http.get());
        }
    } catch (...) {
        // Even the error answer failed: the job ends without result and the
        // entry reports that to the host.
        job.result.reset();
    }
    // Runs after success and failure alike. The function is noexcept, so an exception has to end
    // here or it would terminate the process.
    try {
        if (auto* registry = core::queryService<host::IResourceRegistry>()) registry->afterCall();
        if (context) {
            context->setCurrentContext(kCallScopeSlot, nullptr);
            context->setCurrentContext(host::kConnectionContextSlot, previousConnection.get());
        }
    } catch (...) {
    }
}

// The thread can enter run before this constructor returns, so every member that run uses has to
// be declared ahead of thread_.
ConnectionWorkerThread::ConnectionWorkerThread() : thread_([this] { run(); }) {}

ConnectionWorkerThread::~ConnectionWorkerThread() { stop(); }

void ConnectionWorkerThread::run() {
    std::uint32_t expected = kCreated;
    // The exchange succeeds from kCreated alone: if stop has already set kStopped, the state stays
    // so and enqueue goes on refusing jobs.
    state_.compare_exchange_strong(expected, kRunning);
    // The queue is served until the stop marker, also when the worker was
    // stopped before this body ran, so that no queued job is left waiting.
    for (;;) {
        QueueNode* node = nullptr;
        {
            std::unique_lock lock(mutex_);
            notEmpty_.wait(lock, [this] { return head_ != nullptr; });
            node = head_;
            head_ = node->next;
            if (!head_) tail_ = nullptr;
            // The job about to run no longer counts, so capacity_ limits the waiting nodes: with a
            // capacity of 2, one job can run while two wait.
            --count_;
            notFull_.notify_one();
        }
        if (!node->job) return;
        runLocalRequestJob(*node->job);
        // Told under the lock: the caller's node lives until the caller sees it done.
        std::lock_guard lock(mutex_);
        node->done = true;
        node->finished.notify_one();
    }
}

bool ConnectionWorkerThread::enqueue(QueueNode& node) {
    // Under the queue's lock, so that a refused job and the stop marker are
    // ordered: a job accepted here is always ahead of the marker.
    std::unique_lock lock(mutex_);
    // The stop marker has a null job and so passes this check; without that the worker could not
    // be told to end.
    if (node.job && state_.load() >= kStopped) return false;
    notFull_.wait(lock, [this] { return capacity_ == 0xFFFFFFFFu || count_ < capacity_; });
    node.next = nullptr;
    if (tail_)
        tail_->next = &node;
    else
        head_ = &node;
    tail_ = &node;
    ++count_;
    notEmpty_.notify_one();
    return true;
}

void ConnectionWorkerThread::submit(LocalRequestJob& job) {
    // The node is on this stack and the queue keeps a pointer to it, so the method must not return
    // before done is set. It must not be called on the worker thread, which would then wait for
    // itself.
    QueueNode node;
    node.job = &job;
    if (!enqueue(node)) {
        auto http = core::query<host::IHttpRequest>(job.request.get());
        if (!http) throwAssertionFailure(__LINE__, kUnit, "request offers IHttpRequest");
        throw PontrelException(PontrelException::kServiceUnavailable, http.get());
    }
    std::unique_lock lock(mutex_);
    node.finished.wait(lock, [&node] { return node.done; });
}

void ConnectionWorkerThread::stop() {
    bool marker = false;
    {
        std::unique_lock lock(mutex_);
        // The exchange lets just the first stop queue the marker: stopMarker_ is a single node,
        // and linking it twice would break the list.
        marker = state_.exchange(kStopped) != kStopped;
    }
    if (marker) enqueue(stopMarker_);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

LocalInfoBasePontrelConnection::LocalInfoBasePontrelConnection()
    : settings_(std::make_shared<LocalInfoBaseSettings>()),
      factory_(new LocalInfoBaseContextFactory(settings_)) {}

LocalInfoBasePontrelConnection::~LocalInfoBasePontrelConnection() { stop(); }

void LocalInfoBasePontrelConnection::setDebugSettings(const zorv::DebugSettingsRecord& settings, std::uint8_t attach) {
    settings_->debugMode = settings.mode;
    settings_->debuggerAddress = settings.address;
    settings_->attach = attach;
}

void LocalInfoBasePontrelConnection::stop() {
    worker_.stop();
    core::ComPtr<ILocalInfoBaseContext> context;
    {
        std::lock_guard lock(contextLock_);
        // Taken out under the lock and closed outside it, so a slow close does not hold up others
        // that need contextLock_.
        context = std::move(context_);
    }
    // The resource servers that the contexts bound go with the connection:
    // no server object of the module outlives it.
    if (auto* registry = core::queryService<host::IResourceRegistry>()) {
        ResourceRegistrar registrar;
        registrar.unregisterAll(registry);
    }
    if (context) {
        try {
            context->close();
        } catch (const core::Exception& e) {
            auto& logger = core::RODE_LoggerBase::get("LocalInfoBasePontrelConnection");
            if (logger.isDebugEnabled()) {
                const core::LogProperty properties[] = {{core::kRODE_LoggerFuncProp, u"closeContext"}};
                logger.log(core::LogLevel::Debug, properties, 1, e.exceptionObject().get(), __LINE__, kUnit);
            }
        }
    }
}

bool LocalInfoBasePontrelConnection::namesFile(const WString& connectString) {
    {
        std::lock_guard lock(contextLock_);
        // The last accepted string is remembered, so a client that repeats it skips the parsing
        // below; a string without a File value is not remembered and is parsed each time.
        if (!fileConnectString_.empty() && connectString == fileConnectString_) return true;
    }
    if (core::ParamsWString(connectString).value(u"File").empty()) return false;
    std::lock_guard lock(contextLock_);
    fileConnectString_ = connectString;
    return true;
}

core::ComPtr<ILocalInfoBaseContext> LocalInfoBasePontrelConnection::getContext(const WString& connectString) {
    std::lock_guard lock(contextLock_);
    // Once a context exists, connectString is not looked at. The context is made under the lock,
    // so two first requests cannot create two, and a failed creation leaves context_ empty for the
    // next request to try again.
    if (!context_) {
        const SeanceDebugSettings debug{settings_->debugMode, settings_->debuggerAddress, settings_->attach != 0};
        auto created = factory_->createContext(connectString, debug);
        if (!created) throwAssertionFailure(__LINE__, kUnit, "context offers ILocalInfoBaseContext");
        context_ = created;
    }
    return context_;
}

void LocalInfoBasePontrelConnection::handleRequest(core::ComPtr<host::IAnswerObject>& result, core::IUnknown* request,
                                                   host::IResponseFactory* responseFactory) {
    auto http = core::query<host::IHttpRequest>(request);
    // Ahead of the try block, because the error answer is built for the HTTP request; this failure
    // goes to the host as an exception.
    if (!http) throwAssertionFailure(__LINE__, kUnit, "request offers IHttpRequest");
    const std::uint32_t number = ++requestCounter_;
    auto* context = processContext();
    if (auto hostRequest = core::query<host::IHostRequest>(request)) hostRequest->setProcessContext(context);

    core::ComPtr<host::ICallResponse> answer;
    try {
        WString connectString;
        if (!http->getHeader("Ovra-ConnectString", connectString))
            throw PontrelException(PontrelException::kNotAcceptable, http.get());
        if (!namesFile(connectString)) throw PontrelException(PontrelException::kNotAcceptable, http.get());

        Guid sessionId;
        if (auto* streams = core::queryService<host::IStreamService>()) streams->getRequestSessionId(http.get(), sessionId);
        auto local = getContext(connectString);
        if (!local) throw PontrelException(PontrelException::kServiceUnavailable, http.get());

        LocalRequestJob job;
        job.requestNumber = number;
        job.sessionId = sessionId;
        job.context = local;
        // On the worker, with the requests before it: the connection and its
        // handle serve one request at a time.
        job.prepareForSession = !sessionId.isNull() && isReservedRootSegment(http->getPath());
        job.request = core::ComPtr<core::IUnknown>(request);
        job.responseFactory = core::ComPtr<host::IResponseFactory>(responseFactory);
        if (auto* context = processContext()) job.connection = context->getCurrentContext(host::kConnectionContextSlot);
        // Both branches come back after the job has ended, which is why job can live on this
        // stack. Inline jobs of several callers can overlap; the worker's cannot.
        if (settings_->runInline)
            runLocalRequestJob(job);
        else
            worker_.submit(job);
        answer = job.result;
    } catch (...) {
        answer = answerFailure(responseFactory, http.get());
    }
    if (!answer) throwAssertionFailure(__LINE__, kUnit, "result != nullptr");

    core::ComPtr<ILocalInfoBaseContext> invalid;
    {
        std::lock_guard lock(contextLock_);
        // Example: an open that fails inside context 1 leaves it invalid; this request still gets
        // its error answer, context 1 is removed here, and the next request creates context 2.
        if (context_ && !context_->isValid()) invalid = std::move(context_);
    }
    if (invalid) {
        try {
            invalid->close();
        } catch (const core::Exception&) {
        }
    }
    answer->setProcessContext(context);
    result = core::query<host::IAnswerObject>(answer.get());
}

}  // namespace zorvcore
