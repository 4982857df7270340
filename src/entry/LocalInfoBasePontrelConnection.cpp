/*
 * Turns each HTTP request for a file infobase into an answer. A request has its connect string
 * checked, gets the cached context or makes it, and becomes a job run on the worker or inline; a
 * failure on the way is turned into an answer as well. A context found invalid afterwards is
 * dropped, so that the next request makes a new one. contextLock_ guards the cached context and
 * the last accepted connect string, and contexts are closed after it is released.
 */
#include "entry/LocalInfoBasePontrelConnection.h"

#include "core/Logger.h"
#include "core/Params.h"
#include "errors/ExceptionReport.h"
#include "errors/FailureAnswer.h"
#include "errors/PontrelException.h"
#include "host/ExtensionHeaders.h"
#include "host/Registry.h"
#include "host/RequestServices.h"
#include "host/Services.h"
#include "module/HostServices.h"
#include "module/ModuleLog.h"
#include "module/ResourceRegistrar.h"
#include "road/ReservedRoots.h"

namespace zorvcore {
namespace {

// A failure to close is no failure of the request or of the stop: it is only logged.
void closeContext(ILocalInfoBaseContext& context) {
    try {
        context.close();
    } catch (const core::Exception& e) {
        auto& logger = core::RODE_LoggerBase::get("LocalInfoBasePontrelConnection");
        if (logger.isDebugEnabled()) {
            const core::LogProperty properties[] = {{core::kRODE_LoggerFuncProp, u"closeContext"}};
            logProperties(logger, core::LogLevel::Debug, properties, 1, e.exceptionObject().get());
        }
    }
}

}  // namespace

ZORV_CLASS_RECORD(localConnection, &CLSID_LocalInfoBasePontrelConnection,
                  &createAggregatable<LocalInfoBasePontrelConnection>, core::kClassKindCounted)

LocalInfoBasePontrelConnection::LocalInfoBasePontrelConnection()
    : settings_(std::make_shared<LocalInfoBaseSettings>()),
      factory_(new LocalInfoBaseContextFactory(settings_)) {}

LocalInfoBasePontrelConnection::~LocalInfoBasePontrelConnection() { stop(); }

// The factory and its contexts read this same settings object, and the debug mode is looked at
// when a connection is opened: a change reaches the next connection opened, not one already open.
void LocalInfoBasePontrelConnection::setDebugSettings(const zorv::DebugSettingsRecord& settings, std::uint8_t attach) {
    settings_->debugMode = settings.mode;
    settings_->debuggerAddress = settings.address;
    settings_->attach = attach;
}

// The context is moved out under the lock, so a second call, such as the destructor's after an
// explicit stop, finds none and closes nothing twice.
void LocalInfoBasePontrelConnection::stop() {
    worker_.stop();
    core::ComPtr<ILocalInfoBaseContext> context;
    {
        std::lock_guard lock(contextLock_);
        context = std::move(context_);
    }
    // The resource servers go with the last connection of the process that
    // holds them: no server object of the module outlives it, and none is
    // ended while another connection serves requests with it.
    if (auto* registry = getResourceRegistry())
        ResourceRegistrar::releaseBindings(registry, settings_.get());
    if (context) closeContext(*context);
}

// The string is parsed outside the lock; two threads that parse the same one at once just store it
// twice. A string without a File value is not remembered and is parsed again each time.
bool LocalInfoBasePontrelConnection::namesFile(const WString& connectString) {
    {
        std::lock_guard lock(contextLock_);
        if (!fileConnectString_.empty() && connectString == fileConnectString_) return true;
    }
    if (core::ParamsWString(connectString).value(u"File").empty()) return false;
    std::lock_guard lock(contextLock_);
    fileConnectString_ = connectString;
    return true;
}

// Creation happens under the lock, so that simultaneous first requests share one context. The
// connect string matters only while none is cached.
core::ComPtr<ILocalInfoBaseContext> LocalInfoBasePontrelConnection::getContext(const WString& connectString) {
    std::lock_guard lock(contextLock_);
    if (!context_) {
        const SeanceDebugSettings debug{settings_->debugMode, settings_->debuggerAddress, settings_->attach != 0};
        auto created = factory_->createContext(connectString, debug);
        if (!created) throwAssertionFailure("context offers ILocalInfoBaseContext");
        context_ = created;
    }
    return context_;
}

void LocalInfoBasePontrelConnection::handleRequest(core::ComPtr<host::IAnswerObject>& result, core::IUnknown* request,
                                                   host::IResponseFactory* responseFactory) {
    auto http = core::query<host::IHttpRequest>(request);
    if (!http) throwAssertionFailure("request offers IHttpRequest");
    const std::uint32_t number = ++requestCounter_;
    auto* context = getProcessContextService();
    if (auto hostRequest = core::query<host::IHostRequest>(request)) hostRequest->setProcessContext(context);

    core::ComPtr<host::ICallResponse> answer;
    // From here to the catch a failure becomes the answer; a request that is not HTTP has already
    // ended in an exception to the caller.
    try {
        WString connectString;
        if (!http->getHeader(host::headers::kConnectString, connectString))
            throw PontrelException(PontrelException::kNotAcceptable, http.get());
        if (!namesFile(connectString)) throw PontrelException(PontrelException::kNotAcceptable, http.get());

        Guid sessionId;
        if (auto* streams = getStreamService()) streams->getRequestSessionId(http.get(), sessionId);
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
        if (auto* context = getProcessContextService()) job.connection = context->getCurrentContext(host::kConnectionContextSlot);
        job.tracker = core::createObject<host::IRequestJobTracker>(host::IRequestJobTracker::clsid);
        if (job.tracker) job.tracker->jobBuilt(number);
        // The job lives on this stack frame and its result is read right after, so submit must not
        // return before the worker is done with it.
        if (settings_->runInline)
            runLocalRequestJob(job);
        else
            worker_.submit(job);
        answer = job.result;
    } catch (...) {
        answer = answerCurrentFailure(FailureSite::LocalJob, responseFactory, http.get());
    }
    if (!answer) throwAssertionFailure("result != nullptr");

    core::ComPtr<ILocalInfoBaseContext> invalid;
    {
        // Checked after failed requests too: when opening the connection throws, the context turns
        // invalid, this request gets the failure as its answer and the next one starts with a new
        // context.
        std::lock_guard lock(contextLock_);
        if (context_ && !context_->isValid()) invalid = std::move(context_);
    }
    if (invalid) closeContext(*invalid);
    answer->setProcessContext(context);
    result = core::query<host::IAnswerObject>(answer.get());
}

}  // namespace zorvcore
