/*
 * Runs one request and brings it to one answer. call() sets up the state around the request, lets
 * run() produce the answer, and turns an exception of run() into a failure answer. For an ordered
 * POST, run() compares the request's synchronisation id with those of the session to decide
 * whether the resource server runs it, a stored answer is replayed, or it is refused. Back in
 * call(), that answer goes into the infobase's storage for a later repeat, and the seance is let
 * go if the creator asked for it.
 */
#include "road/InfoBasePontrelCallable.h"

#include <vector>

#include "core/Logger.h"
#include "core/Streams.h"
#include "errors/ExceptionReport.h"
#include "errors/FailureAnswer.h"
#include "errors/PontrelException.h"
#include "host/Registry.h"
#include "host/RequestServices.h"
#include "host/Services.h"
#include "module/HostServices.h"
#include "module/ModuleLog.h"
#include "module/ZorvModule.h"
#include "road/CallRequest.h"
#include "road/InfoBasePontrelSupport.h"
#include "road/RequestContext.h"
#include "road/RequestThreadState.h"
#include "road/ReservedRoots.h"

namespace zorvcore {
namespace {

core::RODE_LoggerBase& callLogger() { return core::RODE_LoggerBase::get("InfoBasePontrelCallable"); }

}  // namespace

// requireHttpRequest throws for a request without IHttpRequest, so a constructed object has its
// `http_`.
InfoBasePontrelCallable::InfoBasePontrelCallable(core::IUnknown* request, host::IResponseFactory* factory,
                                                 zorv::IInfoBaseContextProvider* provider, const Guid& sessionId,
                                                 const WString& callIdText, bool detach)
    : callIdText_(callIdText),
      request_(request),
      http_(requireHttpRequest(request)),
      factory_(factory),
      provider_(provider),
      sessionId_(sessionId),
      detach_(detach) {}

bool InfoBasePontrelCallable::abandon() {
    // Both this method and the end of call() swap the state away from kRunning, so whichever comes
    // first wins. A second abandon(), or one after completion, returns false.
    std::uint32_t expected = kRunning;
    return state_.compare_exchange_strong(expected, kAbandoned);
}

core::ComPtr<host::ICallResponse> InfoBasePontrelCallable::getResult() {
    return state_.load() == kCompleted ? result_ : nullptr;
}

core::ComPtr<host::IInfoBaseContext> InfoBasePontrelCallable::getInfoBaseContext() {
    // A context is asked for once and then kept; a null is not kept, so the next call asks the
    // provider again.
    if (!infoBase_ && provider_) infoBase_ = provider_->getInfoBaseContext();
    return infoBase_;
}

void InfoBasePontrelCallable::call(core::ComPtr<core::IUnknown>& out) {
    auto* context = getProcessContextService();
    auto scope = core::createObject<host::ICallScope>(host::ICallScope::clsid);
    if (context) context->setCurrentContext(host::kCallScopeContextSlot, scope.get());

    // Whatever way the call ends: locale, base location, the user-message
    // count, the per-call entry and the request object's end of call.
    struct CallEnd {
        InfoBasePontrelCallable* call;
        host::IProcessContextService* context;
        ~CallEnd() {
            if (auto* messages = core::queryService<host::IUserMessageService>()) messages->setPendingCount(0);
            if (context) context->setCurrentContext(host::kCallScopeContextSlot, nullptr);
            if (auto hostRequest = core::query<host::IHostRequest>(call->request_.get())) {
                // A destructor is noexcept by default, so an exception leaving it would end the
                // process. Core exceptions are therefore reported and dropped.
                try {
                    hostRequest->callFinished();
                } catch (const core::Exception& e) {
                    reportException(e);
                }
            }
        }
    } callEnd{this, context};
    // Declared after `callEnd`, so it is destroyed first, and the request's callFinished() comes
    // after the thread state is gone.
    RequestThreadState threadState(http_.get());

    std::int32_t syncId = -1;
    std::uint32_t method = 0;
    core::ComPtr<host::ICallResponse> answer;
    try {
        answer = run(syncId, method);
    } catch (...) {
        // Catching everything lets the steps below run for a failed request too. `method` holds
        // what run() had read by then, or 0 if reading it failed.
        answer = answerCurrentFailure(FailureSite::Call, factory_.get(), http_.get(), method);
    }

    std::uint32_t expected = kRunning;
    // After an abandon() the swap fails and `result_` stays empty, while `out` still receives the
    // answer.
    if (state_.compare_exchange_strong(expected, kCompleted)) result_ = answer;

    // `infoBase_` is read directly and not through the getter, so a call that never needed a
    // context does not obtain one just to end it.
    if (infoBase_ && !infoBase_->currentSeanceId().isNull()) {
        // The seance is let go also when storing the answer fails.
        struct Detach {
            host::IInfoBaseContext* infoBase;
            bool detach;
            ~Detach() {
                // acceptRequest creates its calls with true; executeCall passes false and so keeps
                // the seance attached.
                if (!detach) return;
                try {
                    infoBase->attachSeance(core::kNullGuid, true, 0);
                } catch (const core::Exception& e) {
                    reportException(e);
                }
            }
        } detachSeance{infoBase_.get(), detach_};
        // `syncId` was set before the server ran, so a failure answer is stored as well as a
        // successful one. Requests without a session or an id skip this.
        if (syncId != -1 && method == host::kMethodPost) {
            // In memory: the storage takes the stored answer whole into its value.
            auto file = core::create_memory_stream();
            auto writer = core::query<core::IOutputStream>(file.get());
            if (!writer) throwAssertionFailure("writer != nullptr");
            answer->writeAnswer(writer.get());
            // Writing leaves the stream at its end; the reader has to start at the first byte.
            file->seek(0);
            infoBaseService().putDeferredResponse(infoBase_.get(), syncId, callIdText_, file.get());
        }
    }
    out = answer;
}

// Steps from the new answer to the finished request; failures leave by exception.
core::ComPtr<host::ICallResponse> InfoBasePontrelCallable::run(std::int32_t& syncId, std::uint32_t& method) {
    // Read first, so that call() has the method for the failure answer when a later step throws.
    method = http_->getMethod();
    auto answer = factory_->newAnswer();
    if (!answer) throwAssertionFailure("answer != nullptr");

    const WString path = http_->getPath();
    core::ComPtr<zorv::IPontrelServer> server;
    WString prefix;
    auto* registry = getResourceRegistry();
    if (!registry || !registry->find(path, server, prefix) || !server) throw PontrelException(404, http_.get());

    // An ordered request whose id is malformed is refused before it can run
    // unordered (and again when repeated).
    if (!sessionId_.isNull() && method == host::kMethodPost) syncId = readRequestSyncId(http_.get(), true);
    // With the prefix `/a`, the path `/a/b` becomes `/b`; a path that does not start with the
    // prefix is passed whole.
    const WString relativePath = path.startsWith(prefix) ? WString(path.substr(prefix.size())) : path;

    auto* contextService = core::queryService<zorv::IInfoBaseContextService>();
    struct ContextScope {
        zorv::IInfoBaseContextService* service = nullptr;
        ~ContextScope() {
            if (service) service->end();
        }
    } contextScope;
    // A thread already inside a context keeps it: begin() would throw there, and `service` stays
    // null so that the outer context is not ended here. The scope is declared before `context`, so
    // the infobase context outlives the RequestContext.
    if (contextService && !contextService->current()) {
        contextService->begin();
        contextScope.service = contextService;
    }

    auto response = core::query<host::IHttpResponse>(answer.get());
    if (!response) throwAssertionFailure("response != nullptr");
    RequestContext context(syncId, relativePath, http_.get(), response.get(), sessionId_,
                           static_cast<zorv::IInfoBaseContextProvider*>(this));
    try {
        context.startRequest(isReservedRootSegment(path));
        if (method != host::kMethodPost) {
            server->handleRequest(&context);
        } else {
            // For s = 5 and t = 3, a request with r = 4 is refused as kExpectationFailed, r = 5 is
            // replayed and r = 6 runs. For s = 5 and t = 7, r = 6 is refused as kNotRepeatable,
            // because it is above s but not above t, and r = 8 runs.
            const std::int32_t r = context.requestSyncId(), s = context.sessionSyncId(), t = context.sessionTxnSyncId();
            // Does not return: it ends in a throw, so no branch that calls it goes on to
            // finishRequest(). `record` adds a debug log entry with the ids that led to the
            // refusal.
            auto refuse = [&](std::int32_t status, bool record) {
                PontrelException refusal(status, http_.get());
                auto& log = callLogger();
                if (record && log.isDebugEnabled()) {
                    std::vector<core::LogProperty> properties = {{core::kRODE_LoggerFuncProp, u"call"},
                                                                 {u"requestSyncId", core::toWString(r)},
                                                                 {u"sessionSyncId", core::toWString(s)}};
                    if (status != PontrelException::kExpectationFailed)
                        properties.push_back({u"sessionTxnSyncId", core::toWString(t)});
                    auto object = exceptionObject(refusal);
                    logProperties(log, core::LogLevel::Debug, properties.data(), properties.size(), object.get());
                }
                // Reported before the throw, which moves the content out of `refusal`.
                reportException(refusal);
                throw std::move(refusal);
            };
            if (r == -1 || s == -1) {
                // With an id missing on either side there is no order to check.
                server->handleRequest(&context);
            } else if (r < s) {
                refuse(PontrelException::kExpectationFailed, true);
            } else if (r == s) {
                // Equal ids mean a repeat of the session's latest request. The server is not
                // called again, so its effects do not happen twice.
                host::IInfoBaseContext* infoBase = context.obtainedInfoBaseContext();
                if (!infoBase) throwAssertionFailure("infoBaseContext != nullptr");
                core::ComPtr<core::IRandomAccessStream> stored;
                // The call id text is part of the key. For calls from acceptRequest it derives
                // from the URL, so the same id sent to another URL looks under another key.
                infoBaseService().getDeferredResponse(stored, infoBase, r, callIdText_);
                auto replay = stored ? factory_->answerFromStored(stored.get()) : nullptr;
                auto replayResponse = core::query<host::IHttpResponse>(replay.get());
                // Covers both a missing stored answer and one that the factory could not turn into
                // a response.
                if (!replayResponse) refuse(PontrelException::kNotRepeatable, false);
                // These three change together: `context` was built with a plain pointer to the
                // first answer's response, and the two assignments release that answer.
                answer = replay;
                response = replayResponse;
                context.setResponse(response.get());
            } else if (r <= t) {
                // The request, or a later one of the session, committed a
                // transaction. A failed or refused request records no sync id,
                // so the session's own may lag behind a request that ran.
                refuse(PontrelException::kNotRepeatable, true);
            } else {
                server->handleRequest(&context);
            }
        }
        // A replayed request passes here too and is finished like one that ran.
        context.finishRequest();
    } catch (const core::Exception&) {
        context.cancelRequest();
        throw;
    }
    answer->finish();
    context.releaseObjects();
    return answer;
}

}  // namespace zorvcore
