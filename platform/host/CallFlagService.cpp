// The call-flag service: module and form calls of the client set the flag of
// their thread before their work and clear it after it. A cleared flag
// leaves nothing behind in the thread's table.
#include "PerThread.h"
#include "PlatformServices.h"
#include "coreqx/Counted.h"
#include "host/CallFlagService.h"

namespace host {

namespace {

class CallFlagService final : public core::Counted<ICallFlagService> {
public:
    void setFlag(bool flag) override {
        if (flag) flags_.get() = true;
        else flags_.clear();
    }
    bool getFlag() override {
        const bool* flag = flags_.find();
        return flag && *flag;
    }

private:
    PerThread<bool> flags_;
};

}  // namespace

ComPtr<ICallFlagService> createCallFlagService() { return core::makeObject<CallFlagService, ICallFlagService>(); }

}  // namespace host
