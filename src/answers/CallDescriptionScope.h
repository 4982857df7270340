// Makes a server-call description current for the thread through the
// host's resource registry.
#pragma once
#include "core/Component.h"
#include "zorv/Request.h"

namespace zorvcore {

// Makes a description current for the thread while the scope lives, and the
// one before it current again when the scope ends, also by an exception.
class CallDescriptionScope {
public:
    explicit CallDescriptionScope(core::ComPtr<zorv::IServerCallDescription> description);
    ~CallDescriptionScope();
    CallDescriptionScope(const CallDescriptionScope&) = delete;
    CallDescriptionScope& operator=(const CallDescriptionScope&) = delete;

private:
    core::ComPtr<zorv::IServerCallDescription> description_;
    core::ComPtr<core::IUnknown> previous_;
};

}  // namespace zorvcore
