// The resource `modules`: the client module list and the method definitions
// of one module (`defs`), a module's text and one of its lines (`src`,
// `srcLine`), and calls of a common module's server methods (`call`). It
// routes by the path and the request method; it has no commands.
#pragma once
#include "answers/CommandTableServer.h"
#include "answers/PathSegmentIterator.h"

namespace zorvcore {

class PontrelInfoBaseModulesServer : public CommandTableServer<PontrelInfoBaseModulesServer> {
public:
    PontrelInfoBaseModulesServer();
    static const Entry kCommands[];

    // The default handler: the first path segment and the method choose the answer.
    void serveModules(zorv::IRequestContext* context);

protected:
    bool hasDefaultHandler() const override { return true; }
    void defaultHandler(zorv::IRequestContext* context) override { serveModules(context); }
};

}  // namespace zorvcore
