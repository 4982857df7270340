/*
 * Routes the requests of the `modules` resource to the classes that answer them. The command table
 * holds only its closing row, so the work is done by the default handler, which picks by request
 * method first and by the first path segment second.
 */
#include "servers/modules/PontrelInfoBaseModulesServer.h"

#include "module/ClassRecord.h"
#include "module/ObjectCreators.h"
#include "module/ServerClassIds.h"
#include "servers/modules/ModuleCallCommand.h"
#include "servers/modules/ModuleDefinitionCommands.h"
#include "servers/modules/ModuleSourceCommands.h"
#include "servers/shared/SessionRequirement.h"

namespace zorvcore {

// Makes the server creatable by its class id.
ZORV_CLASS_RECORD(modulesServer, &CLSID_PontrelInfoBaseModulesServer,
                  &createNotAggregatable<PontrelInfoBaseModulesServer>, core::kClassKindUncounted)

// No commands: a request with "cmd" is answered 501.
const PontrelInfoBaseModulesServer::Entry PontrelInfoBaseModulesServer::kCommands[] = {
    {0, 0, nullptr, nullptr},
};

PontrelInfoBaseModulesServer::PontrelInfoBaseModulesServer() : CommandTableServer(kCommands) {}

void PontrelInfoBaseModulesServer::serveModules(zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    // Module texts and server calls are the application's: a session's only.
    requireSession(context);
    // Opened only after the session check, so a request without a session learns nothing about
    // which paths exist.
    PathSegmentIterator path(context->getRelativePath());
    if (!path.next()) throw PontrelException(PontrelException::kNotFound, request);
    // The iterator now stands on this segment, which is where `defs`, `src` and `call` expect it;
    // they step on to refuse further segments.
    const std::u16string_view segment = path.segment();
    switch (request->getMethod()) {
    case host::kMethodGet:
        if (segment == u"defs") return ModuleDefinitionCommands::defs(path, context);
        if (segment == u"src") return ModuleSourceCommands::src(path, context);
        if (segment == u"srcLine") return ModuleSourceCommands::srcLine(context);
        throw PontrelException(PontrelException::kNotFound, request);
    case host::kMethodPost:
        if (segment == u"call") return ModuleCallCommand::call(path, context);
        throw PontrelException(PontrelException::kNotFound, request);
    default:
        // A known method with an unknown segment gives 404; any other method gives 405 whatever
        // the segment.
        throw PontrelException(PontrelException::kMethodNotAllowed, request);
    }
}

}  // namespace zorvcore
