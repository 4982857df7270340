// The process's call-flag service: module and form calls of the client set
// the flag before their work and clear it after it.
#pragma once
#include "core/Component.h"

namespace host {

struct ICallFlagService : core::IUnknown {
    static constexpr core::Guid iid = core::guid("6C6017CF-8C4F-4FB9-8081-CC56EC84202F");
    virtual void setFlag(bool flag) = 0;
    // The flag of the calling thread (false until set).
    virtual bool getFlag() { return false; }
};

// The process's call-flag service; null when the platform has none.
inline ICallFlagService* getCallFlagService() { return core::queryService<ICallFlagService>(); }

}  // namespace host
