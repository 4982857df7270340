/*
 * Carries one request through its seance. startRequest joins the seance and reads its ordering
 * values, finishRequest writes the request's own number back, and cancelRequest ends the request
 * without writing it; in between, the commit event stores the number inside the transaction. The
 * infobase context is fetched from the provider on first need and kept, and both endings skip
 * their infobase work when it was never obtained. Listener and guard are each given up once, so
 * repeated clean-up does nothing.
 */
#include "road/RequestContext.h"

#include "answers/PathJoin.h"
#include "components/Backend.h"
#include "components/Kebo.h"
#include "core/Logger.h"
#include "core/Value.h"
#include "core/Version.h"
#include "errors/ExceptionReport.h"
#include "errors/PontrelException.h"
#include "host/ExtensionHeaders.h"
#include "host/Registry.h"
#include "host/RequestServices.h"
#include "host/Services.h"
#include "module/HostServices.h"
#include "module/ModuleLog.h"
#include "module/SharedConstants.h"
#include "road/InfoBasePontrelSupport.h"

namespace zorvcore {
namespace {

// The seance context's code of a seance the infobase did not issue or closed.
constexpr std::int32_t kUnknownSeance = 2;

core::RODE_LoggerBase& logger() { return core::RODE_LoggerBase::get("RequestContext"); }

zorv::IInfoBaseContextService* contextService() { return core::queryService<zorv::IInfoBaseContextService>(); }

core::NString nameOf(std::string_view name) { return core::NString(name); }

}  // namespace

// Gives -1 for a null storage, for a missing value or one that is not an IValue, and for the
// failure code that means no such parameter, so callers handle a single absent case. Other seance
// failures go on to the caller.
std::int32_t readSessionSyncId(host::ISettingsStorage* storage, std::string_view name) {
    if (!storage) return -1;
    try {
        auto value = core::query<core::IValue>(storage->get(nameOf(name)).get());
        if (!value) return -1;
        return static_cast<std::int32_t>(value->getNumber().toInt64());
    } catch (const backend::SeanceContextException& e) {
        constexpr std::int32_t kNoSuchParameter = 5;
        if (e.code() == kNoSuchParameter) return -1;
        throw;
    }
}

// The path and the session id are held by reference, and the request, the answer and the provider
// as plain pointers, so the caller must keep all five alive while the context is used. If either
// kebo component is missing, ownParent_ stays null.
RequestContext::RequestContext(std::int32_t requestSyncId, const WString& relativePath, host::IHttpRequest* request,
                               host::IHttpResponse* response, const Guid& sessionId,
                               zorv::IInfoBaseContextProvider* provider)
    : requestSyncId_(requestSyncId),
      relativePath_(relativePath),
      request_(request),
      response_(response),
      sessionId_(sessionId),
      provider_(provider) {
    // The request's own serialisation parent, from the data-object component
    // when the platform has one.
    auto factory = core::createObject<kebo::ISourceFactory>(kebo::ISourceFactory::clsid);
    auto builder = core::createObject<kebo::IParentBuilder>(kebo::IParentBuilder::clsid);
    if (factory && builder) {
        auto source = factory->createSource(1, 0, 1);
        builder->registerSource(kebo::kRequestSourceIid, source.get());
        builder->setOption(0);
        ownParent_ = builder->getParent();
    }
}

RequestContext::~RequestContext() {
    removeListener();
    releaseObjects();
}

// The pointer is handed out without counting, because addRef and release do nothing here; it must
// not be used after the context is gone. An unknown interface sets the output to null.
Result RequestContext::queryInterface(const Guid& iid, void** out) {
    if (!out) return core::kPointer;
    core::IUnknown* p = findInterface(iid);
    *out = p;
    return p ? core::kOk : core::kNoInterface;
}

void RequestContext::releaseObjects() {
    ownParent_.reset();
    serializationParent_.reset();
    guard_.reset();
}

void RequestContext::getApplicationName(WString& name) {
    name.clear();
    request_->getHeader(host::headers::kApplicationName, name);
}

core::ComPtr<core::IUnknown> RequestContext::getKeboSource() { return getInfoBaseContext()->getKeboSource(); }

// Built on the first call and then kept. The builder is given both the request's own parent and
// the registry's default one; without a registry, a default parent or a builder, the own parent
// serves alone.
core::ComPtr<core::IUnknown> RequestContext::getSerializationParent() {
    if (!serializationParent_) {
        auto* r = getResourceRegistry();
        auto defaultParent = r ? r->getDefaultSerializationParent() : nullptr;
        if (defaultParent) {
            if (auto builder = core::createObject<kebo::IParentBuilder>(kebo::IParentBuilder::clsid)) {
                builder->setOwnParent(ownParent_.get());
                builder->setDefaultParent(defaultParent.get());
                serializationParent_ = builder->getParent();
            }
        }
    }
    if (!serializationParent_) serializationParent_ = ownParent_;
    return serializationParent_;
}

// Without the service the target is null and the infobase context is not asked for, so its
// assertion cannot fail in that case.
void RequestContext::getCallTarget(core::ComPtr<core::IUnknown>& target) {
    auto* service = core::queryService<host::ICallTargetService>();
    target = service ? service->getCallTarget(getInfoBaseContext()) : nullptr;
}

void RequestContext::getCallSerializers(core::ComPtr<core::IUnknown>& serializers) {
    auto* service = core::queryService<host::ICallTargetService>();
    serializers = service ? service->getCallSerializers(getInfoBaseContext()) : nullptr;
}

// A null answer of the provider is not remembered, so the next call asks again; a context once
// found serves the rest of the request.
host::IInfoBaseContext* RequestContext::findInfoBaseContext() {
    if (!infoBase_ && provider_) infoBase_ = provider_->getInfoBaseContext();
    return infoBase_.get();
}

host::IInfoBaseContext* RequestContext::getInfoBaseContext() {
    if (!findInfoBaseContext()) throwAssertionFailure("infoBaseContext != nullptr");
    return infoBase_.get();
}

void RequestContext::trace(const char16_t* function) {
    auto& log = logger();
    // Leaves before the list below is built, so its string conversions cost nothing while tracing
    // is off.
    if (!log.isTraceEnabled()) return;
    const core::LogProperty properties[] = {
        {core::kRODE_LoggerFuncProp, function},
        {u"sessionId", core::to_string(sessionId_)},
        {u"requestSyncId", core::toWString(requestSyncId_)},
        {u"sessionSyncId", core::toWString(sessionSyncId_)},
        {u"sessionTxnSyncId", core::toWString(sessionTxnSyncId_)},
    };
    logProperties(log, core::LogLevel::Trace, properties, std::size(properties), nullptr);
}

void RequestContext::startRequest(bool attach) {
    static const WString debugPath = joinPath(u"qorib", u"/debug");
    if (request_->getPath() != debugPath) {
        if (auto* relay = core::queryService<host::IDebugCommandsRelay>()) relay->requestStarted();
    }

    auto* r = getResourceRegistry();
    if (r) {
        // Only the starting value: a version stored in the seance replaces it below if it can be
        // parsed.
        r->setClientVersion(request_->getUserAgent().find(u"MobileClient") != WString::npos
                                ? core::Version(0, 0, -1, -1)
                                : core::Version::getCurrentVersion());
    }

    // Without attach, or with a null session id, the ordering values stay -1 and no listener or
    // guard is set up.
    if (attach && !sessionId_.isNull()) {
        auto* service = contextService();
        zorv::IInfoBaseContextEvents* events = service ? service->current() : nullptr;
        if (!events) throwAssertionFailure("context != nullptr");
        events->addListener(this);
        // Set only after addListener has returned, so removeListener does not act for a listener
        // that was not added.
        listening_ = true;

        host::IInfoBaseContext* ib = getInfoBaseContext();
        if (ib->currentSeanceId() != sessionId_) {
            try {
                ib->attachSeance(sessionId_, true, 0);
            } catch (const backend::SeanceContextException& e) {
                // A client login that names a seance that is unknown or ended
                // runs without it: it starts a seance of its own.
                static const WString loginPath = joinPath(u"qorib", u"/login");
                if (e.code() != kUnknownSeance || request_->getPath() != loginPath) throw;
            }
        }

        // A login that went on without its seance can arrive here with a null seance id; the
        // stored version, the ordering values and the stream hook are then skipped.
        if (!ib->currentSeanceId().isNull()) {
            auto storage = ib->getSettingsStorage();
            if (storage) {
                if (auto stored = core::query<core::IValue>(storage->get(settingskeys::clientVersion()).get())) {
                    core::Version version;
                    if (r && core::Version::parse(stored->getTextValue(), version)) r->setClientVersion(version);
                }
            }
            // For other methods both values stay -1, so the commit of a request numbered 7 writes
            // its number whatever the seance already holds.
            if (request_->getMethod() == host::kMethodPost) {
                sessionSyncId_ = readSessionSyncId(storage.get(), kRequestSyncIdName);
                sessionTxnSyncId_ = readSessionSyncId(storage.get(), kRequestTxnSyncIdName);
                trace(u"startRequest");
            }
            if (auto* streams = getStreamService()) streamHook_ = streams->onRequestStart(request_, response_);
        }
        savedRequestState_ = ib->getRequestState();
        guard_ = core::createObject<host::IRequestGuard>(host::IRequestGuard::clsid);
        if (guard_) guard_->bind(ib);
    }
    if (auto* notifications = core::queryService<host::IRequestNotificationService>()) notifications->requestStarted();
}

void RequestContext::finishRequest() {
    trace(u"finishRequest");
    if (streamHook_) {
        if (auto* streams = getStreamService()) streams->onRequestEnd(request_, response_);
    }
    if (auto* notifications = core::queryService<host::IRequestNotificationService>()) notifications->requestFinished();
    if (infoBase_) {
        if (!infoBase_->currentSeanceId().isNull()) {
            // Cookies and number need a current seance. A request numbered 8 leaves 8 in the
            // storage, where a later POST can read it as sessionSyncId_; a request numbered -1
            // leaves the stored value as it was.
            infoBaseService().setRefreshCookies(infoBase_.get(), response_);
            if (requestSyncId_ != -1) {
                if (auto storage = infoBase_->getSettingsStorage())
                    storage->put(nameOf(kRequestSyncIdName), core::create_number_value(requestSyncId_).get());
            }
        }
        infoBase_->setRequestState(savedRequestState_);
    }
    // Comes before the unbinding, which can throw here: the listener must be off by then.
    removeListener();
    // The guard bound at the start is unbound now; releasing it without the
    // unbinding would leave the infobase context bound to a finished request.
    unbindGuard(false);
}

// Sets no refresh cookies and stores no number. User messages are moved through the infobase
// service, and a count of zero leaves the pending count untouched. A core::Exception from the
// unbinding is reported, not thrown.
void RequestContext::cancelRequest() {
    trace(u"cancelRequest");
    if (streamHook_) {
        if (auto* streams = getStreamService()) streams->onRequestEnd(request_, response_);
    }
    if (auto* notifications = core::queryService<host::IRequestNotificationService>())
        notifications->requestCancelled();
    if (infoBase_) {
        std::uint32_t count = infoBaseService().moveUserMessages(infoBase_.get());
        if (count) {
            if (auto* messages = core::queryService<host::IUserMessageService>()) messages->setPendingCount(count);
        }
    }
    removeListener();
    unbindGuard(true);
}

// The flag is cleared first, so a second call, such as the destructor's after finishRequest,
// returns at once.
void RequestContext::removeListener() {
    if (!listening_) return;
    listening_ = false;
    auto* service = contextService();
    if (zorv::IInfoBaseContextEvents* events = service ? service->current() : nullptr) events->removeListener(this);
}

// The guard is moved to a local first, so guard_ is empty even when unbind throws, and no second
// unbinding is tried.
void RequestContext::unbindGuard(bool reportFailure) {
    auto guard = std::move(guard_);
    if (!guard) return;
    try {
        guard->unbind();
    } catch (const core::Exception& e) {
        if (!reportFailure) throw;
        reportException(e);
    }
}

// Writes the number once per request, as part of the transaction: request 7 with 6 stored writes 7
// and sets sessionTxnSyncId_ to 7, so a second commit returns early. A request numbered -1 writes
// nothing.
void RequestContext::onBeforeCommitTransaction(host::IInfoBaseContext* context, bool committing) {
    if (!context) throwAssertionFailure("context != nullptr");
    if (!committing || requestSyncId_ == -1 || requestSyncId_ == sessionTxnSyncId_) return;
    trace(u"onBeforeCommitTransaction");
    if (auto storage = context->getSettingsStorage())
        storage->putInTransaction(nameOf(kRequestTxnSyncIdName), core::create_number_value(requestSyncId_).get());
    sessionTxnSyncId_ = requestSyncId_;
}

}  // namespace zorvcore
