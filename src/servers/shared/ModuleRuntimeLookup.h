// Finds the runtime of a module for its method definitions: the seance's
// compiled module, else a build of the module's source by the session's
// module builder.
#pragma once
#include "host/Modules.h"

namespace zorvcore {

class ModuleRuntimeLookup {
public:
    // Null when the module is neither compiled nor found in the metadata.
    static core::ComPtr<host::IModuleRuntime> obtainModuleRuntime(host::IInfoBaseContext* infoBase,
                                                                  const host::MethodRef& ref);
};

}  // namespace zorvcore
