/*
 * Logs a user in from a posted HTML form and answers a redirect. The posted line is parsed first,
 * then an earlier seance is closed, a new one is opened if none is bound, and the user is
 * authenticated and admitted before the seance start is completed. A failure in that guarded part
 * closes the seance and leaves as an exception, so the redirect is built only for a finished
 * login. The form's values take precedence over the query's, both for the seance and for the
 * redirect target.
 */
#include "servers/root/FormLoginCommand.h"

#include <string>

#include "answers/QueryText.h"
#include "answers/RequestValues.h"
#include "answers/ResponsePreparation.h"
#include "components/Backend.h"
#include "core/Locale.h"
#include "core/Params.h"
#include "debug/SeanceDebugRequest.h"
#include "errors/ExceptionReport.h"
#include "errors/PontrelException.h"
#include "errors/SecondFactorAuthException.h"
#include "host/ExtensionHeaders.h"
#include "host/Services.h"
#include "servers/root/LoginForm.h"
#include "servers/root/RootCommandSupport.h"
#include "session/ClientAdmission.h"
#include "session/ClientIdentification.h"

namespace zorvcore {

void FormLoginCommand::start(PontrelInfoBaseServerImpl&, PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    requireNoFurtherSegment(path, context);
    const std::optional<std::string> line = readFormLine(request->getBody().get());
    // An empty result means that the line exceeded the reader's limit; an absent body gives an
    // empty line instead and the login goes on with empty fields.
    if (!line) throw PontrelException(PontrelException::kContentTooLarge, request);
    const LoginFormFields form = parseLoginForm(*line);
    const core::ParamMap& query = request->getQueryParameters();
    WString parameter;
    // The form wins over the query and the query over the thread's locale: an empty form field
    // with L=de in the query gives "de". The form's value was decoded by parseLoginForm, while the
    // query's is still encoded and is decoded here.
    const WString language = !form.systemLanguage.empty() ? form.systemLanguage
                             : query.get(u"L", parameter) ? core::url_decode(parameter)
                                                          : core::Thread::resourceLocale().name();
    const WString localeCode = !form.localeCode.empty() ? form.localeCode
                               : query.get(u"vl", parameter) ? core::url_decode(parameter)
                                                             : core::Thread::resourceLocale().name();
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();

    // A seance the request's session still names ends before the new one starts.
    if (const Guid& previous = context->getSessionId(); !previous.isNull()) {
        // Failing to end the old seance is reported but does not stop the new login.
        try {
            infoBase->attachSeance(previous, false, 0);
            infoBase->closeSeance();
        } catch (const core::Exception& e) {
            reportException(e);
        }
    }

    WString authenticationMessage;
    try {
        SeanceDebugSettings debugSettings;
        bool debugging = false;
        // With a seance already bound, no new one is opened and debugging stays false, so no
        // debugger is registered below.
        if (infoBase->currentSeanceId().isNull()) {
            SeanceRequest seance;
            if (!request->getHeader(host::headers::kApplicationName, seance.applicationName)) seance.applicationName = u"WebClient";
            seance.number = applyClientNumberRule(0, seance.applicationName, {u"WebClient", u"WebApp"});
            seance.clientAddress = getClientAddress(request);
            debugging = getDebugProtocolDescriptor(infoBase, request, query, debugSettings);
            core::ComPtr<core::IUnknown> result;
            infoBase->openSeance(result, seance, WStringPair{language, localeCode}, SeanceIdentity{},
                                 debugging ? &debugSettings : nullptr, 0, 0, core::kNullGuid);
        }
        infoBase->applyZoneAndSafeSession(getZoneInfo(request, form.zone), getSafeSessionHeader(request));
        infoBase->authenticateUser(form.user, form.password, authenticationMessage, form.trmes);
        // Admission is checked after authentication and before the start is completed, so a
        // refused client never gets a completed seance.
        checkClientAdmission(infoBase);
        // The debugger the client named is registered only for an admitted
        // user whose infobase allows debugging.
        if (debugging) registerRequestedDebugger(infoBase, debugSettings);
        infoBase->completeSeanceStart(0);
    } catch (const PontrelException&) {
        infoBase->closeSeance();
        throw;
    } catch (const backend::InfoBaseException&) {
        infoBase->closeSeance();
        throw;
    } catch (const core::Exception& e) {
        // The seance is closed for a second-factor failure too, unlike in the "login" command,
        // which can leave it open for the client to continue.
        infoBase->closeSeance();
        if (e.kind() == SecondFactorAuthException::kKind) SecondFactorAuthException::rethrowAsOwn(e);
        throw PontrelException(0, request, {}, e.exceptionObject());
    }

    host::IHttpResponse* response = context->getResponse();
    response->setStatus(301);
    prepareResponse(request, response);
    // The id is copied before the null id is attached below, because the header and the redirect
    // both need it afterwards.
    const Guid seanceId = infoBase->currentSeanceId();
    if (!seanceId.isNull()) {
        // The request state is read before the switch and set again after it, so that the switch
        // does not change it.
        const std::uint32_t state = infoBase->getRequestState();
        response->setHeader("zorv-session2", core::to_string(seanceId));
        infoBase->attachSeance(core::kNullGuid, true, 0);
        infoBase->setRequestState(state);
    }

    // The start page keeps the request's query (decoded: the builder encodes
    // it again) with the session's settings set over it.
    core::ParamMap location;
    for (const auto& [name, value] : query.items()) location.add(core::url_decode(name), core::url_decode(value));
    // Empty form fields set nothing, so a value that came with the query survives.
    if (!form.systemLanguage.empty()) location.set(u"L", form.systemLanguage);
    if (!form.localeCode.empty()) location.set(u"VL", form.localeCode);
    if (!form.connectionSpeed.empty()) location.set(u"O", form.connectionSpeed);
    if (!form.launchParameter.empty()) location.set(u"C", form.launchParameter);
    if (!seanceId.isNull()) location.set(u"ZORVSESSION2", core::to_string(seanceId));
    if (!authenticationMessage.empty()) location.set(u"AUTHMESSAGE", authenticationMessage);
    WString target = u"/";
    WString queryText;
    buildStreamQueryText(queryText, location, host::CharConverter::Utf8);
    if (!queryText.empty()) target += u"?" + queryText;
    // The final marker needs the right separator: with the query text "a=b" the target becomes
    // "/?a=b&OIDA-", with none it becomes "/?OIDA-".
    target += target.find(u'?') != WString::npos ? u"&" : u"?";
    target += u"OIDA-";
    response->setHeader("Location", target);
}

}  // namespace zorvcore
