// The root commands around a session: "users" (the login page's list of
// user names), "ping" (whether the request belongs to a session), "about"
// (the system information of the about window), "clearpool" (of the session
// pool a ticket names) and "logout".
#pragma once
#include <cstdint>

#include "answers/PathSegmentIterator.h"
#include "core/Strings.h"
#include "zorv/Request.h"

namespace zorvcore {

class PontrelInfoBaseServerImpl;

class SessionCommands {
public:
    static void users(PontrelInfoBaseServerImpl& server, PathSegmentIterator& path, zorv::IRequestContext* context);
    static void ping(PontrelInfoBaseServerImpl& server, PathSegmentIterator& path, zorv::IRequestContext* context);
    static void about(PontrelInfoBaseServerImpl& server, PathSegmentIterator& path, zorv::IRequestContext* context);
    static void clearpool(PontrelInfoBaseServerImpl& server, PathSegmentIterator& path,
                          zorv::IRequestContext* context);
    static void logout(PontrelInfoBaseServerImpl& server, PathSegmentIterator& path, zorv::IRequestContext* context);

    // The about window's text of the connection's traffic-compression
    // level; false leaves the runtime's text as it is.
    static bool trafficCompressionText(std::int32_t level, core::WString& text);
};

}  // namespace zorvcore
