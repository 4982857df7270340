// The owner modules of an infobase context, the facet through which other
// servers reach the application's modules of the context.
#pragma once
#include "core/Component.h"
#include "host/InfoBase.h"

namespace zorvcore {

// What the context's getOwnerModules answers; with a null context, that of
// the thread's current infobase context (the runtime environment's). Null
// when there is no context.
core::ComPtr<core::IUnknown> getInfoBaseFacet(host::IInfoBaseContext* context);

}  // namespace zorvcore
