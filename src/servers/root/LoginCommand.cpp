/*
 * Carries a client's login through a small state machine and answers either application
 * information or the next message of a password exchange. The request is read into one data
 * record, which the steps share: they store the exchange phase, the user record and their flags
 * there, and later steps choose their way by them. A guard around the steps translates failures
 * and decides whether the seance is closed. Only after the steps succeed is a replaced seance
 * ended and the answer written, in that order, because the answer names the seance that is then
 * attached.
 */
#include "servers/root/LoginCommand.h"

#include <cstdlib>

#include "answers/RequestValues.h"
#include "answers/ResponsePreparation.h"
#include "components/Backend.h"
#include "core/Params.h"
#include "core/Version.h"
#include "debug/SeanceDebugRequest.h"
#include "errors/ExceptionReport.h"
#include "errors/PontrelException.h"
#include "errors/SecondFactorAuthException.h"
#include "host/RequestServices.h"
#include "host/Services.h"
#include "module/HostServices.h"
#include "module/ModuleLog.h"
#include "module/SharedConstants.h"
#include "module/ZorvModule.h"
#include "road/InfoBasePontrelSupport.h"
#include "servers/root/ApplicationInfoAnswer.h"
#include "servers/root/PontrelInfoBaseServerImpl.h"
#include "session/ClientAdmission.h"
#include "session/ClientIdentification.h"

namespace zorvcore {
namespace {

// What the user's second-factor state (ContextInfoRecord::value32) asks of the login.
enum class PendingSecondFactor { kNothingToDo, kFailed, kToPerform };

// An unlisted value counts as still to perform, so an unknown state leads to the second factor and
// not past it.
PendingSecondFactor pendingSecondFactor(const host::ContextInfoRecord& userInfo) {
    switch (userInfo.value32) {
        case 1: return PendingSecondFactor::kNothingToDo;
        case 2: return PendingSecondFactor::kFailed;
        default: return PendingSecondFactor::kToPerform;
    }
}

// A step of the login for the log (only when the info level is on).
void logLoginStep(const char16_t* step, SourceLocation where = SourceLocation::current()) {
    // The default argument is evaluated at the call, so the entry names the step that logged and
    // not this helper.
    auto& logger = loginLogger();
    if (logger.isInfoEnabled()) logKeyValue(logger, core::LogLevel::Info, u"acceptRequest_login", u"SecPswd", step, where);
}

// Reports with the caller's place before raising, because the place is not passed on with the
// exception here.
[[noreturn]] void reportAndThrow(const core::Exception& e, SourceLocation where = SourceLocation::current()) {
    reportException(e, where);
    e.raise();
    std::abort();  // raise() never returns
}

// Stores a value in the seance's data under a 16-byte key.
void putSeanceValue(host::IInfoBaseContext* context, const Guid& key, core::IUnknown* value) {
    auto storage = context->getSettingsStorage();
    if (!storage) throwAssertionFailure("settingsStorage != nullptr");
    // The key's length is passed explicitly, since a zero byte among the 16 would otherwise end
    // the string early.
    storage->put(core::NString(std::string(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size())), value);
}

}  // namespace

// The pointers are borrowed from the request context, so the command must not outlive the request;
// it is built on the stack for a single call.
LoginCommand::LoginCommand(PontrelInfoBaseServerImpl& server, zorv::IRequestContext* context)
    : server_(server), context_(context), request_(context->getRequest()), infoBase_(context->getInfoBaseContext()) {}

void LoginCommand::acceptRequest_login(PontrelInfoBaseServerImpl& server, PathSegmentIterator& path,
                                       zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    // Method and path are refused before the command object exists, so neither refusal touches a
    // seance.
    if (request->getMethod() != host::kMethodPost)
        reportAndThrow(PontrelException(PontrelException::kMethodNotAllowed, request));
    if (path.next()) reportAndThrow(PontrelException(PontrelException::kNotFound, request));
    LoginCommand login(server, context);
    // A refused client version leaves before anything is opened.
    getLoginData(context, login.data_);
    // The service may be null here; it is checked where a step needs it, so a login without a
    // second factor works without it.
    login.secondFactor_ = getSecondFactorService();
    login.runGuarded();
    login.endReplacedSeance();
    login.answer();
}

// The inner block exists because an exception thrown from a handler is not caught by the other
// handlers of the same try. Translating there lets the outer SecondFactorAuthException handler see
// the system's own exception.
void LoginCommand::runGuarded() {
    try {
        try {
            runSteps();
        } catch (const core::Exception& e) {
            // A component's second-factor failure becomes the system's own exception.
            if (e.kind() == SecondFactorAuthException::kKind) SecondFactorAuthException::rethrowAsOwn(e);
            throw;
        }
    } catch (const backend::InfoBaseException& e) {
        reportException(e);
        dropSeanceAfterLoginError(context_, data_.replacedSeance);
        throw;
    } catch (const PontrelException& e) {
        reportException(e);
        dropSeanceAfterLoginError(context_, data_.replacedSeance);
        throw;
    } catch (const backend::RemoteBrokenException& e) {
        reportException(e);
        dropSeanceAfterLoginError(context_, data_.replacedSeance);
        throw;
    } catch (SecondFactorAuthException& e) {
        // The seance waits for the factor: the client continues it by its id.
        e.seanceId = infoBase_->currentSeanceId();
        reportException(e);
        // With codes 1 and 3 the factor is left as it is and the seance stays open. For other
        // codes the factor is reset, yet the seance is still kept except for old mobile clients.
        if (e.code != 1 && e.code != 3) {
            if (secondFactor_) secondFactor_->resetSecondFactor(infoBase_, data_.userInfo);
            core::Version client;
            core::Version::parse(data_.version, client);
            if (isMobileClientSession() && client < core::Version(8, 3, 19, 0)) dropSeanceAfterLoginError(context_, data_.replacedSeance);
        }
        throw;
    } catch (const backend::SeanceContextException& e) {
        dropSeanceAfterLoginError(context_, data_.replacedSeance);
        // These three codes reach the caller unchanged; other codes are wrapped in a
        // PontrelException that carries the original exception object.
        if (e.code() == 8 || e.code() == 9 || e.code() == 10) reportAndThrow(e);
        reportAndThrow(PontrelException(0, request_, {}, e.exceptionObject()));
    } catch (const core::Exception& e) {
        dropSeanceAfterLoginError(context_, data_.replacedSeance);
        reportAndThrow(PontrelException(0, request_, {}, e.exceptionObject()));
    }
}

// Runs steps until one names kDone. A client that names no seance and sends no exchange data goes
// through start, second factor, authentication and client parameters. One that names an
// unauthenticated seance and sends credReq goes through attach, exchange, second factor and
// authentication; if the exchange still needs the client, authentication ends the loop and the
// parameters are left for a later call.
void LoginCommand::runSteps() {
    Step next = data_.sessionId.isNull() ? Step::kStartSeance : Step::kAttachSeance;
    while (next != Step::kDone) {
        switch (next) {
            case Step::kStartSeance: next = doStartSeance(); break;
            case Step::kAttachSeance: next = doAttachSeance(); break;
            case Step::kExchangeSecuredPassword: next = doExchangeSecuredPassword(); break;
            case Step::kSecondFactor: next = doSecondFactor(); break;
            case Step::kAuthenticate: next = doAuthenticate(); break;
            case Step::kApplyClientParameters: next = doApplyClientParameters(); break;
            case Step::kDone: break;
        }
    }
}

LoginCommand::Step LoginCommand::doStartSeance() {
    const SeanceRequest seance{0, data_.ansMode ? WString(u"AnalyticsSystemClient") : WString(), data_.clientIPAddress,
                               data_.number, data_.clntCompID};
    startLoginSeance(infoBase_, request_, seance, requestedDebugSettings());
    // Stored as soon as the seance opens, so the version is there even if this call ends with an
    // exchange answer and never reaches applyClientParameters, which stores it again.
    putSeanceValue(infoBase_, host::kClientVersionKey, core::create_text_value(data_.version).get());
    // Set only after the seance has opened; the exchange and second-factor steps take a different
    // way for a new seance than for an attached one.
    data_.startedNewSeance = true;
    infoBase_->applyZoneAndSafeSession(data_.dataZone, data_.safeSesn);
    return data_.credReq.empty() ? Step::kSecondFactor : Step::kExchangeSecuredPassword;
}

LoginCommand::Step LoginCommand::doAttachSeance() {
    // Attaching is skipped when the context is already bound to the named seance.
    if (infoBase_->currentSeanceId() != data_.sessionId) infoBase_->attachSeance(data_.sessionId, true, 0);
    infoBase_->applyZoneAndSafeSession(data_.dataZone, data_.safeSesn);
    host::ContextInfoRecord record;
    data_.someoneAuthenticated = infoBase_->getContextInfo(record);
    // An exchange makes sense only while nobody is authenticated in the seance; otherwise credReq
    // is ignored.
    return !data_.someoneAuthenticated && !data_.credReq.empty() ? Step::kExchangeSecuredPassword
                                                                 : Step::kSecondFactor;
}

LoginCommand::Step LoginCommand::doExchangeSecuredPassword() {
    auto* environment = core::queryService<host::IRuntimeEnvironment>();
    if (!environment) throwAssertionFailure("runtimeEnvironment != nullptr");
    // The runtime takes the phase as a plain integer and may change it, so it is copied out and
    // converted back after the call.
    auto phase = static_cast<std::uint32_t>(data_.secPswdPhase);
    environment->exchangeSecuredPassword(data_.credAns, data_.credReq, infoBase_, true, phase, data_.userInfo,
                                         data_.pwd);
    data_.secPswdPhase = static_cast<SecuredPasswordPhase>(phase);
    // A new seance takes no second factor from the exchange's first step.
    if (data_.startedNewSeance) {
        logLoginStep(u"startSeance Phase2");
        return Step::kAuthenticate;
    }
    if (data_.secPswdPhase == SecuredPasswordPhase::kUserEstablished ||
        data_.secPswdPhase == SecuredPasswordPhase::kUserEstablishedSecondFactor) {
        // The exchange has proved the user, so the name comes from the user record and the later
        // steps treat the credentials as correct.
        data_.correctCredentials = true;
        data_.user = data_.userInfo.text1;
    }
    logLoginStep(u"attachSeance Phase4");
    return Step::kSecondFactor;
}

// Throws when the factor has failed, performs it when it is due and otherwise lets the login go on
// to authentication. An attached seance is judged by the exchange phase, a new one by the
// credentials and the user's state alone.
LoginCommand::Step LoginCommand::doSecondFactor() {
    const PendingSecondFactor pending = pendingSecondFactor(data_.userInfo);
    if (data_.startedNewSeance) {
        if (!data_.correctCredentials || pending == PendingSecondFactor::kNothingToDo)
            logLoginStep(u"startSeance");
        else if (pending == PendingSecondFactor::kFailed)
            throw SecondFactorAuthException(kSecondFactorFailure);
        else
            performSecondFactor(true, u"startSeance PerformSecondFactor");
        return Step::kAuthenticate;
    }
    switch (data_.secPswdPhase) {
        case SecuredPasswordPhase::kUserEstablished:
            if (!data_.correctCredentials) break;
            if (pending == PendingSecondFactor::kFailed) throw SecondFactorAuthException(kSecondFactorFailure);
            if (pending == PendingSecondFactor::kToPerform)
                performSecondFactor(true, u"attachSeance Phase4 PerformSecondFactor");
            break;
        // The factor is continued here and not begun: it is performed without preparation, so the
        // service must already know an authentication for this seance.
        case SecuredPasswordPhase::kUserEstablishedSecondFactor:
            if (data_.someoneAuthenticated) break;
            if (pending == PendingSecondFactor::kFailed) throw SecondFactorAuthException(kSecondFactorFailure);
            if (pending == PendingSecondFactor::kToPerform) {
                if (!secondFactor_ || !secondFactor_->hasSecondFactorAuthentication(infoBase_))
                    reportAndThrow(SecondFactorAuthException(kSecondFactorNoValidAuthentication));
                performSecondFactor(false, u"attachSeance Pswd2F PerformSecondFactor");
            }
            break;
        case SecuredPasswordPhase::kNone:
            // Without a secured-password exchange the second factor of a
            // named seance is checked here: the continuation of a pending
            // factor brings its code in "Data2FA".
            if (data_.someoneAuthenticated || !data_.correctCredentials || pending == PendingSecondFactor::kNothingToDo)
                break;
            if (pending == PendingSecondFactor::kFailed) throw SecondFactorAuthException(kSecondFactorFailure);
            // Preparation is skipped when the factor was started in the very seance the client
            // names: equal ids give false, and only the code in the request is checked. Different
            // ids mean that the factor has to be prepared first.
            performSecondFactor(data_.sessionId != data_.secFactorStartedSeance, u"attachSeance PerformSecondFactor");
            break;
        case SecuredPasswordPhase::kAnswerClient:
            break;  // the client answers the exchange first
    }
    return Step::kAuthenticate;
}

LoginCommand::Step LoginCommand::doAuthenticate() {
    // Taken before authenticateUser, which may begin an operating-system exchange;
    // applyClientParameters compares this earlier state with the later one.
    data_.wasSSPIRequire = static_cast<bool>(pendingOsAuthentication());
    if (!data_.downloadURL.empty())
        putSeanceValue(infoBase_, host::kDownloadUrlKey, core::create_text_value(data_.downloadURL).get());
    const bool answersClient = data_.secPswdPhase == SecuredPasswordPhase::kAnswerClient;
    // A seance that already has a user keeps it, and an unfinished exchange has no user to
    // authenticate yet.
    if (!data_.someoneAuthenticated && !answersClient) {
        infoBase_->authenticateUser(data_.user, data_.pwd, data_.authMessage, data_.trmes);
        if (auto pending = pendingOsAuthentication()) pending->setDebugSettings(requestedDebugSettings());
        logLoginStep(u"attachSeance authenticated");
    } else {
        logLoginStep(u"authenticate openid");
    }
    // While the client still has to answer, its parameters are not applied and the authentication
    // is not confirmed.
    return answersClient ? Step::kDone : Step::kApplyClientParameters;
}

LoginCommand::Step LoginCommand::doApplyClientParameters() {
    applyClientParameters();
    logLoginStep(u"authenticate success");
    return Step::kDone;
}

void LoginCommand::answer() {
    host::IHttpResponse* response = context_->getResponse();
    response->setStatus(200);
    prepareResponse(request_, response);
    infoBaseService().setSessionHeader(response, infoBase_->currentSeanceId());
    // The steps end in kDone both for a finished login and for an unfinished exchange; the phase
    // tells the two apart.
    if (data_.secPswdPhase == SecuredPasswordPhase::kAnswerClient)
        writeCredAnswer(context_, data_);
    else
        writeApplicationInfo(context_, data_);
    logLoginStep(u"authenticate finished");
}

// Asks the service to prepare the factor if wanted, then to perform it with the client's code. The
// step is logged only if the service did not throw, and the caller's place is handed on to the
// log.
void LoginCommand::performSecondFactor(bool prepare, const char16_t* step, SourceLocation where) {
    if (!secondFactor_) throwAssertionFailure("secondFactorService != nullptr");
    if (prepare) secondFactor_->prepareSecondFactor(infoBase_, data_.userInfo);
    secondFactor_->performSecondFactor(infoBase_, data_.userInfo, data_.auth2FCode);
    logLoginStep(step, where);
}

// The pointer leads into data_ and is valid only as long as this command; null means that the
// client asked for no debugging.
const SeanceDebugSettings* LoginCommand::requestedDebugSettings() const {
    return data_.bSeanceDebugSettingsBuilded ? &data_.seanceDbgSettings : nullptr;
}

// Admits the client application first, then takes display and debug settings, completes the seance
// start, stores the client's values in the seance and confirms the authentication. An exception
// from here passes through runGuarded, which closes the seance unless it is the replaced one or
// the failure is a second-factor one.
void LoginCommand::applyClientParameters() {
    const core::ParamMap& query = request_->getQueryParameters();
    if (data_.prvlg) infoBase_->setPrivilegedMode();
    bool admissionChecked = false;
    try {
        admissionChecked = checkClientAdmission(infoBase_);
    } catch (const PontrelException& e) {
        reportException(e);
        throw;
    }
    // Display, screen width and debugger setup are all skipped when the admission check returns
    // false.
    if (admissionChecked) {
        WString value;
        if (auto* display = core::queryService<host::IDisplayParamsService>()) {
            host::DisplayParams params;
            auto number = [&](std::u16string_view name) {
                WString text;
                return queryParameter(request_, name, text) ? static_cast<std::int32_t>(core::string_tol(text)) : 0;
            };
            params.dppx = number(u"dppx");
            params.dppy = number(u"dppy");
            queryParameter(request_, u"dpps", params.dpps);
            params.dppw = number(u"dppw");
            params.dpph = number(u"dpph");
            // A missing number reads as 0, and both densities are needed: dppx=96 without dppy
            // sets nothing, whatever the other values are.
            if (params.dppx != 0 && params.dppy != 0) display->setDisplayParams(params);
        }
        if (auto* screen = core::queryService<host::IScreenWidthService>())
            if (queryParameter(request_, u"screenwidthcharunits", value))
                screen->setScreenWidth(static_cast<std::int32_t>(core::string_tol(value)));
        // The session is announced to the debugger when the client has the web client's right.
        const Guid* rightId = applicationRightId(infoBase_->getApplicationName());
        core::ComPtr<core::IUnknown> debugServer;
        buildSeanceDebugSettings(debugServer, request_, infoBase_, query,
                                 rightId && *rightId == clientrights::kWebClient);
        if (debugServer) server_.replaceDebugComponents(debugServer);
    }
    // Read before the seance start is completed, so that the decision on confirming below rests on
    // the state that authentication left.
    const bool osExchangeNow = static_cast<bool>(pendingOsAuthentication());
    infoBase_->completeSeanceStart(0);

    WString clientIdText;
    // The client id is mandatory; its absence ends the login as a bad request even though the user
    // is already authenticated.
    if (!queryParameter(request_, u"clnId", clientIdText))
        reportAndThrow(PontrelException(PontrelException::kBadRequest, request_));
    Guid clientId;
    core::from_string(std::u16string_view(clientIdText), clientId);
    core::ComPtr<core::IUnknown> clientObject;
    if (auto clients = core::createObject<host::IClientParamsService>(host::IClientParamsService::clsid))
        clients->getClientObject(clientObject, clientId);
    putSeanceValue(infoBase_, host::kClientObjectKey, core::query<host::IClientObject>(clientObject.get()).get());

    WString applicationName;
    context_->getApplicationName(applicationName);
    if (auto* streams = getStreamService(); streams && streams->keepsUserAgent(applicationName))
        putSeanceValue(infoBase_, host::kUserAgentKey, core::create_text_value(data_.userAgent).get());
    putSeanceValue(infoBase_, host::kClientVersionKey, core::create_text_value(data_.version).get());
    // Not while an operating-system exchange that began with this login waits for the client.
    if (!(!data_.wasSSPIRequire && osExchangeNow)) infoBase_->confirmAuthentication();

    if (data_.ansMode) {
        auto cookie = core::createObject<host::ICookie>(host::ICookie::clsid);
        if (!cookie) throwAssertionFailure("cookie != nullptr");
        cookie->setNameValue(u"zorv_ans_session", core::to_string(infoBase_->currentSeanceId()));
        cookie->applyDefaults();
        // Set after applyDefaults so that the root path is what remains.
        cookie->setPath(u"/");
        WString header;
        cookie->getHeaderText(header);
        // Added and not set, so that other cookies of the response are kept.
        context_->getResponse()->addHeaderById(host::kHeaderSetCookie, core::NString(header.toUtf8()));
    }
}

void LoginCommand::endReplacedSeance() {
    // Both ids are copied first, because attaching and closing below change which seance is
    // current.
    const Guid replaced = data_.replacedSeance, current = infoBase_->currentSeanceId();
    if (replaced.isNull() || replaced == current) return;
    try {
        infoBase_->attachSeance(replaced, true, 0);
        infoBase_->closeSeance();
    } catch (const backend::SeanceContextException&) {
        // Gone already.
    }
    // Closing the replaced seance moved the context away from the login's own one, and answer()
    // reads the current id, so the binding is restored here.
    if (infoBase_->currentSeanceId() != current) infoBase_->attachSeance(current, true, 0);
}

// Runs inside the handlers of runGuarded: an exception escaping from here would take the place of
// the login failure that is about to be passed on.
void LoginCommand::dropSeanceAfterLoginError(zorv::IRequestContext* context, const Guid& replaced) {
    host::IInfoBaseContext* infoBase = context->findInfoBaseContext();
    if (!infoBase) return;
    try {
        const Guid current = infoBase->currentSeanceId();
        // If the login fails before it gets a seance of its own, the current id still equals the
        // replaced one and nothing is closed.
        if (!current.isNull() && current != replaced) infoBase->closeSeance();
    } catch (const backend::SeanceContextException&) {
    } catch (const core::Exception& e) {
        reportException(e);
    } catch (const std::exception&) {
    }
}

void LoginCommand::writeCredAnswer(zorv::IRequestContext* context, const LoginData& data) {
    host::IHttpResponse* response = context->getResponse();
    // The content type is set before the body writer is opened; the status was already set by
    // answer().
    response->setHeaderById(host::kHeaderContentType, core::NString("application/json"));
    auto writer = core::createObject<json::IJsonWriter>(json::IJsonWriter::clsid);
    if (!writer) throwAssertionFailure("jsonWriter != nullptr");
    writer->open(response->getBodyWriter().get(), u"UTF-8", json::JsonWriterSettings{});
    writer->startObject();
    writer->propertyName(u"cred");
    writer->stringValue(data.credAns);
    writer->endObject();
    writer->close();
    writer->flush();
}

// Asks the runtime for the current context and not infoBase_; a missing service or context counts
// as not mobile.
bool LoginCommand::isMobileClientSession() {
    auto* environment = core::queryService<host::IRuntimeEnvironment>();
    auto context = environment ? environment->getCurrentInfoBaseContext() : nullptr;
    return context && context->getApplicationName().equalsNoCase(u"MobileClient");
}

}  // namespace zorvcore
