/*
 * Routes a request to the handler of a root command. processRequest takes the first segment of the
 * relative path, looks it up in a fixed table and calls the handler found there with this server,
 * the path iterator and the context. Answers are written by the handlers, while failures leave as
 * PontrelException. The only state kept between requests is the debug component, guarded by a
 * mutex.
 */
#include "servers/root/PontrelInfoBaseServerImpl.h"

#include "errors/PontrelException.h"
#include "servers/root/DesktopCommands.h"
#include "servers/root/DistributionCommands.h"
#include "servers/root/ExtMDCommand.h"
#include "servers/root/FileCommands.h"
#include "servers/root/FormLoginCommand.h"
#include "servers/root/LoginCommand.h"
#include "servers/root/OpenDocumentCommand.h"
#include "servers/root/PictureCommands.h"
#include "servers/root/SaveDocumentCommand.h"
#include "servers/root/SessionCommands.h"
#include "servers/root/TypeCommands.h"

namespace zorvcore {
namespace {

// Handlers are plain function pointers, so the static member functions of the command classes fit
// without an object.
struct RootCommand {
    const char16_t* name;
    PontrelInfoBaseServerImpl::Handler handler;  // null: no handler yet, the command answers 404
};

}  // namespace

// The class kind given here goes with the UncountedObject base of the class; the two belong
// together when either changes.
ZORV_CLASS_RECORD(rootServer, &CLSID_PontrelInfoBaseServerImpl, &createNotAggregatable<PontrelInfoBaseServerImpl>,
                  core::kClassKindUncounted)

void PontrelInfoBaseServerImpl::replaceDebugComponents(core::ComPtr<core::IUnknown> debugComponents) {
    // The parameter is passed by value and moved in, so the lock is held just for the exchange of
    // the pointer.
    std::lock_guard lock(debugComponentsMutex_);
    debugComponents_ = std::move(debugComponents);
}

void PontrelInfoBaseServerImpl::processRequest(zorv::IRequestContext* passed) {
    // The command table in its order, compared exactly (a name that is the
    // start of another matches only the whole segment). The commands of the
    // files and documents and of the authentication extensions are routed
    // here too: each gets its handler when its subsystem is built.
    static const RootCommand kCommands[] = {
        {u"users", &SessionCommands::users},
        {u"start", &FormLoginCommand::start},
        {u"login", &LoginCommand::acceptRequest_login},
        {u"clearpool", &SessionCommands::clearpool},
        {u"logout", &SessionCommands::logout},
        {u"about", &SessionCommands::about},
        {u"types", &TypeCommands::types},
        {u"sysenums", &TypeCommands::sysenums},
        {u"ping", &SessionCommands::ping},
        {u"desktop", &DesktopCommands::desktop},
        {u"messages", &DesktopCommands::messages},
        {u"refresh", &DesktopCommands::refresh},
        {u"addin", &DistributionCommands::addin},
        {u"agent", &DistributionCommands::agent},
        {u"extmd", &ExtMDCommand::extmd},
        {u"openDocument", &OpenDocumentCommand::openDocument},
        {u"saveDocument", &SaveDocumentCommand::saveDocument},
        {u"sdc", &DesktopCommands::sdc},
        {u"oid2rp", nullptr},
        {u"oid2op", nullptr},
        {u"authv2", nullptr},
        {u"opersec", nullptr},
        {u"syspics", &PictureCommands::syspics},
        {u"getURLPictureManifest", &PictureCommands::getURLPictureManifest},
        {u"2FACheck", nullptr},
        {u"refreshCode", nullptr},
        {u"archive", &FileCommands::archive},
        {u"updatePassword", nullptr},
        {u"upload", &FileCommands::upload},
        {u"additionalAuthSettings", nullptr},
        {u"sendCode", nullptr},
        {u"changePassword", nullptr},
        {u"checkEmail", nullptr},
    };
    // Without a usable context there is no request to attach, hence the exception that carries a
    // status alone.
    auto context = core::query<zorv::IRequestContext>(passed);
    if (!context) throw PontrelException(PontrelException::kForbidden);
    host::IHttpRequest* request = context->getRequest();
    const WString& relativePath = context->getRelativePath();
    PathSegmentIterator path(relativePath);
    // An empty relative path names no command.
    if (!path.next()) throw PontrelException(PontrelException::kNotFound, request);
    for (const RootCommand& command : kCommands) {
        if (core::compare(path.segment(), command.name) != 0) continue;
        // A name listed without a handler ends in the same 404 as a name that isn't listed.
        if (!command.handler) break;
        // The iterator still stands on the command, so the handler's first next() looks at what
        // follows: for "syspics/x" it finds "x".
        return command.handler(*this, path, context.get());
    }
    throw PontrelException(PontrelException::kNotFound, request);
}

}  // namespace zorvcore
