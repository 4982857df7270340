// The root commands of distributions: "addin" (an add-in distribution) and
// "agent" (the platform agent for an operating system), each placed in the
// seance's temporary storage and answered by its address there. A platform
// without such distributions answers 404.
#pragma once
#include <cstdint>

#include "answers/PathSegmentIterator.h"
#include "core/Strings.h"
#include "zorv/Request.h"

namespace zorvcore {

class PontrelInfoBaseServerImpl;

class DistributionCommands {
public:
    static void addin(PontrelInfoBaseServerImpl& server, PathSegmentIterator& path, zorv::IRequestContext* context);
    static void agent(PontrelInfoBaseServerImpl& server, PathSegmentIterator& path, zorv::IRequestContext* context);

    // The platform code of the agent distribution for a client's "os" value
    // (compared without regard to case); false for an unknown system.
    static bool agentPlatformCode(const core::WString& os, std::int32_t& code);
};

}  // namespace zorvcore
