// The root command "start": the HTML form login. It ends a seance the
// request's session still names, opens a seance for the web client,
// authenticates the posted user, admits the client application and answers
// a redirect (301) to the start page, which attaches to the new seance by
// the id it carries in "zorv-session2" and in its query.
#pragma once

#include "answers/PathSegmentIterator.h"
#include "zorv/Request.h"

namespace zorvcore {

class PontrelInfoBaseServerImpl;

class FormLoginCommand {
public:
    static void start(PontrelInfoBaseServerImpl& server, PathSegmentIterator& path, zorv::IRequestContext* context);
};

}  // namespace zorvcore
