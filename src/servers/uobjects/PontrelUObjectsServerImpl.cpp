/*
 * Maps the command names of the resource to handlers and guards each with a session check. The
 * table pairs a POST command name with a member function, and that member calls requireSession
 * before it passes the context to the static function that does the work. A new command needs a
 * table row ahead of the closing null entry, a member declared in the class, and the same check
 * first.
 */
#include "servers/uobjects/PontrelUObjectsServerImpl.h"

#include "module/ClassRecord.h"
#include "module/ObjectCreators.h"
#include "module/ServerClassIds.h"
#include "servers/shared/SessionRequirement.h"
#include "servers/uobjects/ObjectListCommands.h"
#include "servers/uobjects/ObjectListSearchCommands.h"

namespace zorvcore {

// The lists live in a seance's forms: every command answers a session only (403).
ZORV_CLASS_RECORD(uobjectsServer, &CLSID_PontrelUObjectsServerImpl, &createNotAggregatable<PontrelUObjectsServerImpl>,
                  core::kClassKindUncounted)

const PontrelUObjectsServerImpl::Entry PontrelUObjectsServerImpl::kCommands[] = {
    {host::kMethodPost, 0, u"getFragment", &PontrelUObjectsServerImpl::getFragment},
    {host::kMethodPost, 0, u"sort", &PontrelUObjectsServerImpl::sort},
    {host::kMethodPost, 0, u"find", &PontrelUObjectsServerImpl::find},
    {host::kMethodPost, 0, u"asynchSearchStart", &PontrelUObjectsServerImpl::asynchSearchStart},
    {host::kMethodPost, 0, u"asynchSearchFetch", &PontrelUObjectsServerImpl::asynchSearchFetch},
    {0, 0, nullptr, nullptr},
};

PontrelUObjectsServerImpl::PontrelUObjectsServerImpl() : CommandTableServer(kCommands) {}

// The session check comes first because the command's own code opens the body and reads the
// infobase context at once.
void PontrelUObjectsServerImpl::getFragment(zorv::IRequestContext* context) {
    requireSession(context);
    ObjectListCommands::getFragment(context);
}

void PontrelUObjectsServerImpl::sort(zorv::IRequestContext* context) {
    requireSession(context);
    ObjectListCommands::sort(context);
}

void PontrelUObjectsServerImpl::find(zorv::IRequestContext* context) {
    requireSession(context);
    ObjectListCommands::find(context);
}

void PontrelUObjectsServerImpl::asynchSearchStart(zorv::IRequestContext* context) {
    requireSession(context);
    ObjectListSearchCommands::asynchSearchStart(context);
}

// No list is touched here, yet the session is still needed: the kept result is looked up by the
// current seance's id.
void PontrelUObjectsServerImpl::asynchSearchFetch(zorv::IRequestContext* context) {
    requireSession(context);
    ObjectListSearchCommands::asynchSearchFetch(context);
}

}  // namespace zorvcore
