// The root commands of a started client's desktop: "desktop" (its
// description and the window settings of its forms), "messages" (the user
// messages its server calls left), "refresh" (of the seance's reusable
// values) and "sdc" (the SDC data block).
#pragma once

#include "answers/PathSegmentIterator.h"
#include "zorv/Request.h"

namespace zorvcore {

class PontrelInfoBaseServerImpl;

class DesktopCommands {
public:
    static void desktop(PontrelInfoBaseServerImpl& server, PathSegmentIterator& path, zorv::IRequestContext* context);
    static void messages(PontrelInfoBaseServerImpl& server, PathSegmentIterator& path, zorv::IRequestContext* context);
    static void refresh(PontrelInfoBaseServerImpl& server, PathSegmentIterator& path, zorv::IRequestContext* context);
    // Further path segments are not looked at.
    static void sdc(PontrelInfoBaseServerImpl& server, PathSegmentIterator& path, zorv::IRequestContext* context);
};

}  // namespace zorvcore
