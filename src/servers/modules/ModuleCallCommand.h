// `call`: runs a server method of a common module that allows server calls,
// with the parameters of the request's MethodCall document, and answers the
// result and the parameters passed by reference.
#pragma once
#include "answers/PathSegmentIterator.h"
#include "host/Modules.h"
#include "zorv/Request.h"

namespace zorvcore {

class ModuleCallCommand {
public:
    // `path` stands on the segment "call".
    static void call(PathSegmentIterator& path, zorv::IRequestContext* context);

    // Reads the call, runs it under its call description with the call flag
    // set, and writes the answer. An unknown method: 405; more parameters
    // than the method takes: 400. The method's own failures pass unchanged,
    // after the flag is cleared and the previous description is current again.
    static void executeClientMethodCall(zorv::IRequestContext* context, host::IModuleRuntime& module,
                                        host::ICommonModuleInfo& info);
};

}  // namespace zorvcore
