// The request guard: bound to the infobase context for the duration of a
// request; the host keeps nothing else about it.
#include <mutex>

#include "PlatformServices.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

class RequestGuard final : public core::Counted<IRequestGuard, IRequestGuardReports> {
public:
    // The context is held while bound; a second bind replaces the first.
    void bind(IInfoBaseContext* context) override {
        ComPtr<IInfoBaseContext> previous(context);
        std::lock_guard lock(mutex_);
        context_.swap(previous);
        bound_ = true;
    }
    // Harmless when not bound.
    void unbind() override {
        ComPtr<IInfoBaseContext> released;
        std::lock_guard lock(mutex_);
        context_.swap(released);
        bound_ = false;
    }

    bool isBound() override {
        std::lock_guard lock(mutex_);
        return bound_;
    }
    IInfoBaseContext* boundContext() override {
        std::lock_guard lock(mutex_);
        return context_.get();
    }

private:
    std::mutex mutex_;
    ComPtr<IInfoBaseContext> context_;
    bool bound_ = false;
};

}  // namespace

core::Result createRequestGuard(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<RequestGuard>(outer, iid, out);
}

}  // namespace host
