// The root resource of the client protocol, /qorib: the command is the first
// path segment below it, compared exactly with the names of the command
// table; each command group lives in a unit of its own beside this one.
#pragma once
#include <mutex>

#include "answers/PathSegmentIterator.h"
#include "module/ComponentGlue.h"
#include "module/ServerClassIds.h"
#include "zorv/Request.h"

namespace zorvcore {

class PontrelInfoBaseServerImpl : public UncountedObject<zorv::IPontrelServer> {
public:
    // A command's handler: the path iterator stands on the command's
    // segment; it answers through the context's response or raises.
    using Handler = void (*)(PontrelInfoBaseServerImpl& server, PathSegmentIterator& path,
                             zorv::IRequestContext* context);

    void handleRequest(zorv::IRequestContext* context) override { processRequest(context); }

    // The TCP debug server of the last session started with debugging;
    // session starts on several threads replace it under the lock.
    void replaceDebugComponents(core::ComPtr<core::IUnknown> debugComponents);

private:
    void processRequest(zorv::IRequestContext* context);

    std::mutex debugComponentsMutex_;
    core::ComPtr<core::IUnknown> debugComponents_;
};

}  // namespace zorvcore
