/*
 * Answers small session requests straight from the request context; the server argument stays
 * unused. The handlers check path and method before they touch the infobase, and the two that
 * demand a session do so right after. Status and headers are set before a body is written, and
 * only the user list and the about document have one. State lives in the infobase context, whose
 * seance the logout closes last.
 */
#include "servers/root/SessionCommands.h"

#include <optional>
#include <string>

#include "answers/NamespacePaths.h"
#include "answers/RequestValues.h"
#include "answers/ResponseCompression.h"
#include "answers/ResponseDocument.h"
#include "answers/ResponsePreparation.h"
#include "core/Base64.h"
#include "core/Params.h"
#include "core/Streams.h"
#include "errors/ExceptionReport.h"
#include "errors/PontrelException.h"
#include "host/Answer.h"
#include "host/Application.h"
#include "host/RequestServices.h"
#include "host/Services.h"
#include "module/ZorvModule.h"
#include "servers/root/RootCommandSupport.h"

namespace zorvcore {

void SessionCommands::users(PontrelInfoBaseServerImpl&, PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    requireNoFurtherSegment(path, context);
    requireMethod(context, {host::kMethodGet});
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    // Zone and safe session go to the infobase before its user names are read further down.
    infoBase->applyZoneAndSafeSession(getZoneInfo(request, {}), getSafeSessionHeader(request));

    host::IHttpResponse* response = context->getResponse();
    response->setStatus(200);
    prepareResponse(request, response);
    response->setCachePolicy(ResponseCachePolicy(host::kCachePolicyNoStoreNoCache, 0));
    response->setContentType(u"text/plain", u"utf-8");
    // A result of 0 means no compression was agreed, and the content encoding is then left unset.
    if (std::uint32_t encoding = negotiateResponseCompression(request->getAcceptEncoding(), request->getUserAgent()))
        response->setContentEncoding(encoding);

    std::string text;
    // The separator follows the last name too, so two names give two terminated lines and an empty
    // list gives an empty body.
    for (const WString& name : infoBase->getUserNames()) {
        text += name.toUtf8();
        text += core::kDefaultLineSeparator;
    }
    core::write_all(response->getBodyStream().get(), text);
}

void SessionCommands::ping(PontrelInfoBaseServerImpl&, PathSegmentIterator& path, zorv::IRequestContext* context) {
    requireNoFurtherSegment(path, context);
    requireMethod(context, {host::kMethodGet});
    requireSession(context);
    host::IHttpResponse* response = context->getResponse();
    response->setStatus(200);
    prepareResponse(context->getRequest(), response);
    response->setCachePolicy(ResponseCachePolicy(host::kCachePolicyNoStoreNoCache, 0));
}

void SessionCommands::about(PontrelInfoBaseServerImpl&, PathSegmentIterator& path, zorv::IRequestContext* context) {
    requireMethod(context, {host::kMethodGet});
    requireNoFurtherSegment(path, context);
    requireSession(context);
    host::AboutInfoRecord record;
    applicationInfo(context)->getAboutInfo(record);
    startAnswer(context, 200);
    host::IHttpResponse* response = context->getResponse();
    response->setCachePolicy(ResponseCachePolicy(host::kCachePolicyNoStoreNoCache, 0));
    // Runs after getAboutInfo, which fills the record, so that the connection's level can replace
    // the text in it. A response that does not offer IAnswerObject keeps the runtime's text.
    if (auto answer = core::query<host::IAnswerObject>(response))
        trafficCompressionText(answer->getCompressionLevel(), record.trafficCompression);
    writeDocument(context, namespaces::kCore, u"AboutInfo", [&](auto& document, auto& serializers) {
        serializers.getRootSerializer()->writeAboutInfo(document.factory(), document.writer(), document.serialization(),
                                                         record);
    });
}

bool SessionCommands::trafficCompressionText(std::int32_t level, WString& text) {
    switch (level) {
        case 0: text = formsText("IDS_TRAFFIC_CMPS_LEVEL_NONE"); return true;
        case 1:
        // Levels 1 and 2 blank the text and still return true, unlike an unlisted level such as 5,
        // which leaves it untouched.
        case 2: text.clear(); return true;
        case 3: text = formsText("IDS_TRAFFIC_CMPS_LEVEL_DEFLATE"); return true;
        case 4: text = formsText("IDS_TRAFFIC_CMPS_LEVEL_SDC"); return true;
        default: return false;
    }
}

void SessionCommands::clearpool(PontrelInfoBaseServerImpl&, PathSegmentIterator& path,
                                zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    requireNoFurtherSegment(path, context);
    requireMethod(context, {host::kMethodPost});
    WString ticket;
    std::optional<std::string> bytes;
    // URL escapes are undone before base64 is decoded, so a padding sign sent as %3D is "=" again
    // by then. Without a ticket parameter bytes holds no value and the request is refused below.
    if (request->getQueryParameters().get(u"ticket", ticket)) bytes = core::decode_base64(core::url_decode(ticket).toUtf8());
    if (!bytes)
        throw PontrelException(PontrelException::kBadRequest, loadModuleString("IDS_BAD_TICKET"), nullptr, core::kNullGuid,
                               {}, {}, core::kNullGuid);
    // Looked up only after the ticket has passed, so a bad ticket is reported first even when
    // there is no infobase context.
    host::IInfoBaseContext* infoBase = context->findInfoBaseContext();
    if (!infoBase) throw PontrelException(PontrelException::kNotAcceptable, request);
    infoBase->clearSeancePool(core::NString(*bytes));
    context->getResponse()->setStatus(host::kStatusOkNoBody);
}

void SessionCommands::logout(PontrelInfoBaseServerImpl&, PathSegmentIterator& path, zorv::IRequestContext* context) {
    requireNoFurtherSegment(path, context);
    requireMethod(context, {host::kMethodPost});
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    const Guid seance = infoBase->currentSeanceId();
    // With no current seance there is nothing to end, and the request is still answered with 200.
    if (!seance.isNull()) {
        // The relay is optional and is told while the seance is still open.
        if (auto* relay = core::queryService<host::IDebugCommandsRelay>()) relay->seanceEnded(infoBase, seance);
        // A core::Exception from the logout service is reported and goes no further, so that
        // closeSeance below still runs.
        try {
            auto service = core::createObject<host::ILogoutService>(host::ILogoutService::clsid);
            if (service) service->logoutUser(infoBase);
        } catch (const core::Exception& e) {
            reportException(e);
        }
        infoBase->closeSeance();
    }
    context->getResponse()->setStatus(200);
    prepareResponse(context->getRequest(), context->getResponse());
}

}  // namespace zorvcore
