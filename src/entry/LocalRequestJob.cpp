/*
 * Runs one request on the calling thread and leaves its answer in the job. It binds a new call
 * scope and the job's connection to the thread's context slots, then passes the request to
 * acceptRequest with a handler that leads back to the job's own infobase context. A failure there
 * is turned into an answer while both are still bound. The closing steps stand in try blocks of
 * their own, so they run after a failed request too.
 */
#include "entry/LocalRequestJob.h"

#include "errors/FailureAnswer.h"
#include "host/Registry.h"
#include "host/Services.h"
#include "module/ComponentGlue.h"
#include "module/HostServices.h"
#include "road/InfoBasePontrelSupport.h"

namespace zorvcore {
namespace {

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
    // The counts are constant because the object is on the stack: release must not delete it, and
    // a pointer kept past acceptRequest would dangle.
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }

    core::ComPtr<host::IInfoBaseContext> getInfoBaseContext() override {
        if (!context_) throwAssertionFailure("context != nullptr");
        return context_->getConnection();
    }
    void runCall(core::ComPtr<core::IUnknown>& result, zorv::IInfoBasePontrelCallable* call, std::uint32_t callId) override {
        if (!context_) throwAssertionFailure("context != nullptr");
        context_->runInContext(result, call, callId);
    }
    void callReleased() override {}

private:
    // Borrowed: the job's own reference keeps the context alive while the handler exists.
    ILocalInfoBaseContext* context_;
};

}  // namespace

void runLocalRequestJob(LocalRequestJob& job) noexcept {
    auto http = core::query<host::IHttpRequest>(job.request.get());
    auto* context = getProcessContextService();
    core::ComPtr<core::IUnknown> previousConnection;
    try {
        if (job.tracker) job.tracker->jobStarted();
    } catch (...) {
    }
    try {
        auto scope = core::createObject<host::ICallScope>(host::ICallScope::clsid);
        if (context) {
            context->setCurrentContext(host::kCallScopeContextSlot, scope.get());
            // Read before the next line overwrites the slot, so that the thread gets its earlier
            // connection back at the end.
            previousConnection = context->getCurrentContext(host::kConnectionContextSlot);
            context->setCurrentContext(host::kConnectionContextSlot, job.connection.get());
        }
        try {
            if (job.prepareForSession) job.context->prepareForSession(job.sessionId);
            LocalContextCallHandler handler(job.context.get());
            core::ComPtr<core::IUnknown> result;
            infoBaseService().acceptRequest(result, &handler, job.request.get(), job.responseFactory.get(),
                                            job.sessionId, job.requestNumber);
            job.result = core::query<host::ICallResponse>(result.get());
        } catch (...) {
            // Must be called inside the handler, since it rethrows the current exception to sort
            // it. What it rethrows or cannot answer lands in the outer catch.
            job.result = answerCurrentFailure(FailureSite::LocalJob, job.responseFactory.get(), http.get());
        }
    } catch (...) {
        // Even the error answer failed: the job ends without result and the
        // entry reports that to the host.
        job.result.reset();
    }
    try {
        // A seance still attached to the connection on this thread outlived
        // its request: the context is closed and replaced after it.
        if (job.context) job.context->invalidateIfSessionAttached();
    } catch (...) {
    }
    try {
        // Runs while the job's connection is still in its slot; the slots are put back only
        // afterwards.
        if (auto* registry = getResourceRegistry()) registry->afterCall();
        if (context) {
            context->setCurrentContext(host::kCallScopeContextSlot, nullptr);
            context->setCurrentContext(host::kConnectionContextSlot, previousConnection.get());
        }
        if (job.tracker) job.tracker->jobEnded();
    } catch (...) {
    }
}

}  // namespace zorvcore
