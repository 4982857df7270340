// The root resource of the client protocol, /qorib: the command is the first
// path segment below it, compared exactly.
#pragma once
#include <mutex>

#include "ComponentGlue.h"
#include "RequestUtilities.h"
#include "zorv/Request.h"

namespace zorvcore {

inline constexpr Guid CLSID_PontrelInfoBaseServerImpl = core::guid("1EA7822A-7478-44E2-A3B5-F3A33134D141");

class PontrelInfoBaseServerImpl : public UncountedObject<zorv::IPontrelServer> {
public:
    void handleRequest(zorv::IRequestContext* context) override { processRequest(context); }

    // The TCP debug server of the last session started with debugging;
    // session starts on several threads replace it under the lock.
    void replaceDebugComponents(core::ComPtr<core::IUnknown> debugComponents);

private:
    void processRequest(zorv::IRequestContext* context);
    void ping(PathSegmentIterator& path, zorv::IRequestContext* context);
    void users(PathSegmentIterator& path, zorv::IRequestContext* context);
    void clearpool(PathSegmentIterator& path, zorv::IRequestContext* context);
    void logout(PathSegmentIterator& path, zorv::IRequestContext* context);

    std::mutex debugComponentsMutex_;
    core::ComPtr<core::IUnknown> debugComponents_;
};

// Root commands test, in this order, a further path segment (404), the
// method (405) and then the session (403).
void requireNoFurtherSegment(PathSegmentIterator& path, zorv::IRequestContext* context);
void requireMethod(zorv::IRequestContext* context, std::initializer_list<std::uint32_t> methods);
void requireSession(zorv::IRequestContext* context);

}  // namespace zorvcore
