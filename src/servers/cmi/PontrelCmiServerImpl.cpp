/*
 * Routes requests for the command interface to the classes that carry them out. The command table
 * holds the two settings commands, and handlePath, reached through the default handler, compares
 * the first path segment with the known names. Either way the session is required before the
 * command runs, and the work itself is done by static methods that get the context. The path
 * iterator is handed on after its first step, so a command continues from the segment that
 * selected it.
 */
#include "servers/cmi/PontrelCmiServerImpl.h"

#include <string_view>

#include "module/ClassRecord.h"
#include "module/ObjectCreators.h"
#include "module/ServerClassIds.h"
#include "servers/cmi/CmiSettingsCommands.h"
#include "servers/cmi/CmiCommandCommands.h"
#include "servers/cmi/CmiEvalCommand.h"
#include "servers/cmi/CmiFragmentCommands.h"
#include "servers/cmi/CmiHandlerCommands.h"
#include "servers/cmi/CmiMenuCommands.h"
#include "servers/cmi/CmiPointCommands.h"
#include "servers/cmi/CmiStartDataCommands.h"
#include "servers/shared/SessionRequirement.h"

namespace zorvcore {

// The command interface is the session's: every command answers a session only (403).
ZORV_CLASS_RECORD(cmiServer, &CLSID_PontrelCmiServerImpl, &createAggregatable<PontrelCmiServerImpl>,
                  core::kClassKindCounted)

const PontrelCmiServerImpl::Entry PontrelCmiServerImpl::kCommands[] = {
    {host::kMethodPost, 0, u"loadSettings", &PontrelCmiServerImpl::loadSettings},
    {host::kMethodPost, 0, u"saveSettings", &PontrelCmiServerImpl::saveSettings},
    {0, 0, nullptr, nullptr},
};

// Passes the static table to the base class; the row of nulls closes it, so new commands belong
// above that row.
PontrelCmiServerImpl::PontrelCmiServerImpl() : CommandTableServer(kCommands) {}

void PontrelCmiServerImpl::loadSettings(zorv::IRequestContext* context) {
    // The session check has to come first: the settings command behind it reads the body and may
    // change stored settings.
    requireSession(context);
    CmiSettingsCommands::loadSettings(context);
}

void PontrelCmiServerImpl::saveSettings(zorv::IRequestContext* context) {
    requireSession(context);
    CmiSettingsCommands::saveSettings(context);
}

// Each branch checks the session for itself, after its name has matched. An unknown name therefore
// ends as not found whether or not there is a session, and a new branch needs its own
// requireSession call before it delegates.
void PontrelCmiServerImpl::handlePath(zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    PathSegmentIterator path(context->getRelativePath());
    // A path without a first segment names no command and is answered as not found.
    if (!path.next()) throw PontrelException(PontrelException::kNotFound, request);
    const std::u16string_view segment = path.segment();
    if (segment == u"cmiStartData") {
        requireSession(context);
        // The flag is an argument, so it is read from the query before cmiStartData checks the
        // method; the session check above precedes both.
        return CmiStartDataCommands::cmiStartData(context, CmiStartDataCommands::readStartFlag(context));
    }
    if (segment == u"command") {
        requireSession(context);
        return CmiCommandCommands::command(path, context);
    }
    if (segment == u"commands") {
        requireSession(context);
        return CmiFragmentCommands::commands(path, context);
    }
    if (segment == u"eval") {
        requireSession(context);
        // The server passes itself along because its evaluationGuard is the mutex that serializes
        // the making of an evaluation context.
        return CmiEvalCommand::eval(path, context, *this);
    }
    if (segment == u"handler") {
        requireSession(context);
        return CmiHandlerCommands::handler(path, context);
    }
    // Segments are compared whole, so handler, handlerEx and handlersInfos do not shadow one
    // another and their order is free.
    if (segment == u"handlerEx") {
        requireSession(context);
        return CmiHandlerCommands::handlerEx(path, context);
    }
    if (segment == u"handlersInfos") {
        requireSession(context);
        return CmiHandlerCommands::handlersInfos(path, context);
    }
    if (segment == u"path") {
        requireSession(context);
        return CmiCommandCommands::path(path, context);
    }
    if (segment == u"point") {
        requireSession(context);
        return CmiPointCommands::point(path, context);
    }
    if (segment == u"shortcuts") {
        requireSession(context);
        return CmiPointCommands::shortcuts(path, context);
    }
    if (segment == u"srvMethods") {
        requireSession(context);
        return CmiMenuCommands::srvMethods(path, context);
    }
    if (segment == u"funcPanel") {
        requireSession(context);
        return CmiMenuCommands::funcPanel(path, context);
    }
    if (segment == u"funcMenu") {
        requireSession(context);
        return CmiFragmentCommands::funcMenu(path, context);
    }
    if (segment == u"url") {
        requireSession(context);
        return CmiCommandCommands::url(path, context);
    }
    if (segment == u"cmiUpdateInterface") {
        // Both start-data commands get their flag from the same reader, so the query parameter
        // means the same to either.
        requireSession(context);
        return CmiStartDataCommands::cmiUpdateInterface(context, CmiStartDataCommands::readStartFlag(context));
    }
    throw PontrelException(PontrelException::kNotFound, request);
}

}  // namespace zorvcore
