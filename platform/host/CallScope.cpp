// The per-call object that the library installs in the process context
// while a call runs; it carries nothing of its own.
#include "PlatformServices.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

class CallScope final : public core::Counted<ICallScope> {};

}  // namespace

core::Result createCallScope(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<CallScope>(outer, iid, out);
}

}  // namespace host
