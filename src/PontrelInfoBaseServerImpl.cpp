/*
 * Serves the root commands of an infobase request: the first segment of the relative path picks a
 * handler from a fixed table, and the handler gets the same path iterator and the request context.
 * The handlers first run the shared require helpers, which throw a PontrelException to refuse the
 * request, and only then write status, headers and body to the context's response. Refusals
 * therefore leave as exceptions before the response has been touched. The debug components are the
 * one piece of member state changed here, and a mutex guards their replacement.
 */
#include "PontrelInfoBaseServerImpl.h"

#include <algorithm>

#include "KeboSerialization.h"
#include "PontrelException.h"
#include "core/Base64.h"
#include "core/Params.h"
#include "host/RequestServices.h"

namespace zorvcore {
namespace {

using Handler = void (PontrelInfoBaseServerImpl::*)(PathSegmentIterator&, zorv::IRequestContext*);

struct RootCommand {
    const char16_t* name;
    Handler handler;  // null: the command is not served yet and answers 404
};

}  // namespace

ZORV_CLASS_RECORD(rootServer, &CLSID_PontrelInfoBaseServerImpl, &createNotAggregatable<PontrelInfoBaseServerImpl>,
                  core::kClassKindUncounted)

void requireNoFurtherSegment(PathSegmentIterator& path, zorv::IRequestContext* context) {
    // Advances the caller's iterator, so it must run while the iterator still stands on the
    // command's own segment: for "ping/x" the next segment is "x" and the request ends as not
    // found.
    if (path.next()) throw PontrelException(PontrelException::kNotFound, context->getRequest());
}

void requireMethod(zorv::IRequestContext* context, std::initializer_list<std::uint32_t> methods) {
    const std::uint32_t method = context->getRequest()->getMethod();
    if (std::find(methods.begin(), methods.end(), method) == methods.end())
        throw PontrelException(PontrelException::kMethodNotAllowed, context->getRequest());
}

// A missing infobase context and a context that yields no info record are refused alike. The
// record's content is not used, only whether it could be obtained.
void requireSession(zorv::IRequestContext* context) {
    host::IInfoBaseContext* infoBase = context->findInfoBaseContext();
    ContextInfoRecord record;
    if (!infoBase || !infoBase->getContextInfo(record))
        throw PontrelException(PontrelException::kForbidden, context->getRequest());
}

void PontrelInfoBaseServerImpl::replaceDebugComponents(core::ComPtr<core::IUnknown> debugComponents) {
    // The lock covers just the pointer exchange. Passing null clears the stored components.
    std::lock_guard lock(debugComponentsMutex_);
    debugComponents_ = std::move(debugComponents);
}

void PontrelInfoBaseServerImpl::processRequest(zorv::IRequestContext* passed) {
    // The command list in its order; the commands of later parts of the
    // system join it with their handlers.
    static const RootCommand kCommands[] = {
        {u"users", &PontrelInfoBaseServerImpl::users},          {u"start", nullptr},       {u"login", nullptr},
        {u"clearpool", &PontrelInfoBaseServerImpl::clearpool},
        {u"logout", &PontrelInfoBaseServerImpl::logout},      {u"about", nullptr},
        {u"types", nullptr},          {u"sysenums", nullptr},    {u"ping", &PontrelInfoBaseServerImpl::ping},
        {u"desktop", nullptr},        {u"messages", nullptr},    {u"refresh", nullptr},
        {u"addin", nullptr},          {u"agent", nullptr},       {u"extmd", nullptr},
        {u"openDocument", nullptr},   {u"saveDocument", nullptr}, {u"sdc", nullptr},
        {u"oid2rp", nullptr},         {u"oid2op", nullptr},      {u"authv2", nullptr},
        {u"opersec", nullptr},        {u"syspics", nullptr},     {u"getURLPictureManifest", nullptr},
        {u"2FACheck", nullptr},       {u"refreshCode", nullptr}, {u"archive", nullptr},
        {u"updatePassword", nullptr}, {u"upload", nullptr},      {u"additionalAuthSettings", nullptr},
        {u"sendCode", nullptr},       {u"changePassword", nullptr}, {u"checkEmail", nullptr},
    };
    // This reference is held until the handler returns, so the raw context pointer given to the
    // handler stays valid throughout.
    auto context = core::query<zorv::IRequestContext>(passed);
    if (!context) throw PontrelException(PontrelException::kForbidden);
    host::IHttpRequest* request = context->getRequest();
    const WString& relativePath = context->getRelativePath();
    PathSegmentIterator path(relativePath);
    // An empty path names no command and is refused like an unknown one.
    if (!path.next()) throw PontrelException(PontrelException::kNotFound, request);
    for (const RootCommand& command : kCommands) {
        if (core::compare(path.segment(), command.name) != 0) continue;
        // Leaves the loop for the throw below, so a listed command without a handler, such as
        // "about", gets the same answer as a name that is not in the table.
        if (!command.handler) break;
        return (this->*command.handler)(path, context.get());
    }
    throw PontrelException(PontrelException::kNotFound, request);
}

void PontrelInfoBaseServerImpl::ping(PathSegmentIterator& path, zorv::IRequestContext* context) {
    // The order of the checks decides which refusal wins: a POST to "ping/x" is reported as not
    // found, not as a wrong method.
    requireNoFurtherSegment(path, context);
    requireMethod(context, {host::kMethodGet});
    requireSession(context);
    host::IHttpResponse* response = context->getResponse();
    response->setStatus(200);
    prepareResponse(context->getRequest(), response);
    response->setCachePolicy(ResponseCachePolicy(48, 0));
}

void PontrelInfoBaseServerImpl::users(PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    requireNoFurtherSegment(path, context);
    requireMethod(context, {host::kMethodGet});
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    // Zone and safe session are applied before the user names are read from the same context.
    infoBase->applyZoneAndSafeSession(getZoneInfo(request, {}), getSafeSessionHeader(request));

    host::IHttpResponse* response = context->getResponse();
    response->setStatus(200);
    prepareResponse(request, response);
    response->setCachePolicy(ResponseCachePolicy(48, 0));
    response->setContentType(u"text/plain", u"utf-8");
    // Zero means no compression was agreed, and the content encoding then stays unset. This is
    // settled before the body is written.
    if (std::uint32_t encoding = negotiateResponseCompression(request->getAcceptEncoding(), request->getUserAgent()))
        response->setContentEncoding(encoding);

    std::string text;
    // The separator follows each name, the last one included, so two names give two terminated
    // lines and an empty list gives an empty body.
    for (const WString& name : infoBase->getUserNames()) {
        text += name.toUtf8();
        text += core::kDefaultLineSeparator;
    }
    core::write_all(response->getBodyStream().get(), text);
}

void PontrelInfoBaseServerImpl::clearpool(PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    requireNoFurtherSegment(path, context);
    requireMethod(context, {host::kMethodPost});
    WString ticket;
    std::optional<std::string> bytes;
    // URL decoding has to come first, since an escaped "%3D" must become "=" again before the
    // Base64 step. A missing parameter and undecodable text both leave bytes empty and share the
    // bad request below.
    if (request->getQueryParameters().get(u"ticket", ticket)) bytes = core::decode_base64(core::url_decode(ticket).toUtf8());
    if (!bytes)
        throw PontrelException(PontrelException::kBadRequest, loadModuleString("IDS_BAD_TICKET"), nullptr, core::kNullGuid,
                               {}, {}, core::kNullGuid);
    // The lookup may return null, which is handled here. Because the ticket is checked earlier, a
    // bad ticket is reported even when there is no infobase context.
    host::IInfoBaseContext* infoBase = context->findInfoBaseContext();
    if (!infoBase) throw PontrelException(PontrelException::kNotAcceptable, request);
    infoBase->clearSeancePool(core::NString(*bytes));
    // 200 in the low 16 bits; bit 16 asks the host for an answer without body.
    context->getResponse()->setStatus(0x100C8);
}

void PontrelInfoBaseServerImpl::logout(PathSegmentIterator& path, zorv::IRequestContext* context) {
    requireNoFurtherSegment(path, context);
    requireMethod(context, {host::kMethodPost});
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    const Guid seance = infoBase->currentSeanceId();
    // Without a current seance there is nothing to end, and the request still succeeds with 200.
    if (!seance.isNull()) {
        // The relay is optional, and it is notified while the seance is still open.
        if (auto* relay = core::queryService<host::IDebugCommandsRelay>()) relay->seanceEnded(infoBase, seance);
        // A core::Exception from the logout service is reported and goes no further, so the seance
        // is still closed and the client still gets 200.
        try {
            auto service = core::createObject<host::ILogoutService>(host::ILogoutService::clsid);
            if (service) service->logoutUser(infoBase);
        } catch (const core::Exception& e) {
            reportException(e, __LINE__, "PontrelInfoBaseServerImpl");
        }
        infoBase->closeSeance();
    }
    context->getResponse()->setStatus(200);
    prepareResponse(context->getRequest(), context->getResponse());
}

}  // namespace zorvcore
