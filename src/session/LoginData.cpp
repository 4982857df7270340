/*
 * Turns one HTTP login request into a filled LoginData record and renders such a record as text
 * for the log. The order inside getLoginData matters: the version and the mobile flag feed
 * checkClientVersion, which sets oldAuthFormat, which in turn selects the separator of the "cred"
 * parameter. The seance ids of the query then decide whether credentials are taken from the query
 * and the headers, and the user and password found are checked against the infobase last. A
 * refused version leaves through an exception, with the record only partly filled.
 */
#include "session/LoginData.h"

#include <string>

#include "answers/MessageException.h"
#include "answers/RequestValues.h"
#include "core/Params.h"
#include "core/Version.h"
#include "debug/SeanceDebugRequest.h"
#include "errors/ExceptionReport.h"
#include "errors/PontrelException.h"
#include "host/ExtensionHeaders.h"
#include "host/Login.h"
#include "host/Registry.h"
#include "host/RequestServices.h"
#include "module/HostServices.h"
#include "module/ModuleLog.h"
#include "module/ZorvModule.h"
#include "session/ClientIdentification.h"
#include "session/Credentials.h"
#include "session/SecondFactorState.h"

namespace zorvcore {
namespace {

// Appends "key:" to a dump, with "," before every key but the first.
void appendDumpKey(bool& first, WString& text, std::u16string_view key) {
    // The flag decides about the comma, not the length of text, because dump hands in a text that
    // already holds its opening bracket.
    if (!first) text += u",";
    first = false;
    text += key;
    text += u":";
}

// Refuses a client version: 409 around the message-17 failure naming both
// versions, reported where the version check refused it.
[[noreturn]] void refuseClientVersion(host::IHttpRequest* request, const LoginData& data, const WString& compared,
                                      SourceLocation where = SourceLocation::current()) {
    // Stays empty without the user agent service; the refusal is then raised all the same, only
    // with nothing after the colon.
    WString description;
    if (auto* agents = getUserAgentInfoService())
        agents->describeUserAgent(description, data.userAgent, 80319);
    const WString text =
        data.version + u" - " + compared + u", " + loadModuleString("IDS_ERR_CLIENT") + u": " + description;
    core::Version comparedVersion;
    core::Version::parse(compared, comparedVersion);
    // Three layers are nested: the version failure inside message 17, and that inside the 409
    // thrown to the client.
    const core::Exception inner =
        makeMessageException(17, text, core::VersionException(comparedVersion).exceptionObject());
    const PontrelException refusal(PontrelException::kConflict, request, {}, inner.exceptionObject());
    // The default argument of where is evaluated at the call, so the report points into
    // checkClientVersion and not here.
    reportException(refusal, where);
    throw refusal;
}

// A desktop client must be of the platform's version exactly; a mobile
// client of a version from the oldest admitted one up to the platform's.
void checkClientVersion(host::IHttpRequest* request, LoginData& data) {
    const WString& platformVersion = getPlatformVersionString();
    if (!data.mobileClient) {
        if (data.version != platformVersion) refuseClientVersion(request, data, platformVersion);
        // oldAuthFormat and getMCDigest are left untouched for a desktop client, so with the
        // defaults its "cred" is split at U+0008.
        return;
    }
    static const WString kOldestMobileClient = u"8.3.9.1";
    core::Version client, platform, oldest;
    core::Version::parse(data.version, client);
    core::Version::parse(platformVersion, platform);
    core::Version::parse(kOldestMobileClient, oldest);
    if (client > platform) refuseClientVersion(request, data, platformVersion);
    if (client < oldest) refuseClientVersion(request, data, kOldestMobileClient);
    // The bound is inclusive: 8.3.14.1150 still uses the old format, 8.3.14.1151 the new one.
    data.oldAuthFormat = client <= core::Version(8, 3, 14, 1150);
    data.getMCDigest = request->getQueryParameters().has(u"mcts");
}

bool parseGuid(const WString& text, Guid& id) { return core::from_string(std::u16string_view(text), id); }

}  // namespace

core::RODE_LoggerBase& loginLogger() { return core::RODE_LoggerBase::get("InfoBasePontrelServer"); }

// Fields that are empty, zero, false or null are left out, so a key missing from the log means its
// default value. A record with only the encoding utf-8 and ansMode set reads
// "(encoding:utf-8,ansMode:1)".
WString LoginData::dump() const {
    WString text = u"(";
    bool first = true;
    auto textField = [&](std::u16string_view key, const WString& value) {
        if (value.empty()) return;
        appendDumpKey(first, text, key);
        text += value;
    };
    // Tells that a secret was present, but neither its value nor its length.
    auto secretField = [&](std::u16string_view key, const WString& value) {
        if (value.empty()) return;
        appendDumpKey(first, text, key);
        text += u"***";
    };
    // Flags come through here as well: true converts to 1 and is written, false converts to 0 and
    // is skipped.
    auto numberField = [&](std::u16string_view key, std::uint64_t value) {
        if (value == 0) return;
        appendDumpKey(first, text, key);
        text += WString::fromUtf8(std::to_string(value));
    };
    auto guidField = [&](std::u16string_view key, const Guid& value) {
        if (value.isNull()) return;
        appendDumpKey(first, text, key);
        text += core::to_string(value);
    };
    // The service is optional; without it the phase is written as its number and the user record
    // as its text1.
    auto* connectStrings = core::queryService<host::IConnectStringBuilder>();
    textField(u"encoding", encoding);
    textField(u"user", user);
    secretField(u"pwd", pwd);
    secretField(u"credReq", credReq);
    secretField(u"credAns", credAns);
    if (secPswdPhase != SecuredPasswordPhase::kNone) {
        const auto phase = static_cast<std::uint32_t>(secPswdPhase);
        appendDumpKey(first, text, u"secPswdPhase");
        text += connectStrings ? connectStrings->phaseText(phase) : WString::fromUtf8(std::to_string(phase));
    }
    textField(u"version", version);
    secretField(u"auth2FCode", auth2FCode);
    numberField(u"ansMode", ansMode);
    numberField(u"number", number);
    numberField(u"clntCompID", clntCompID);
    guidField(u"startedSeanceID", startedSeanceID);
    guidField(u"openIDStartedSeanceID", openIDStartedSeanceID);
    guidField(u"secFactorStartedSeance", secFactorStartedSeance);
    numberField(u"getMCDigest", getMCDigest);
    textField(u"clientIPAddress", clientIPAddress);
    textField(u"downloadURL", downloadURL);
    textField(u"userAgent", userAgent);
    numberField(u"mobileClient", mobileClient);
    numberField(u"oldAuthFormat", oldAuthFormat);
    numberField(u"prvlg", prvlg);
    guidField(u"sessionId", sessionId);
    guidField(u"replacedSeance", replacedSeance);
    numberField(u"startedNewSeance", startedNewSeance);
    // Any one of the three settings is enough to show the group. Mode 2 with an empty address and
    // attach set reads "(2--1)".
    if (seanceDbgSettings.debugMode != 0 || !seanceDbgSettings.debuggerURL.empty() || seanceDbgSettings.attach) {
        appendDumpKey(first, text, u"seanceDbgSettings");
        text += u'(';
        text += WString::fromUtf8(std::to_string(seanceDbgSettings.debugMode));
        text += u'-';
        text += seanceDbgSettings.debuggerURL;
        text += seanceDbgSettings.attach ? u"-1)" : u"-0)";
    }
    numberField(u"bSeanceDebugSettingsBuilded", bSeanceDebugSettingsBuilded);
    if (!userInfo.id1.isNull()) {
        appendDumpKey(first, text, u"userInfo");
        text += connectStrings ? connectStrings->userRecordText(userInfo) : userInfo.text1;
    }
    numberField(u"correctCredentials", correctCredentials);
    numberField(u"someoneAuthenticated", someoneAuthenticated);
    textField(u"authMessage", authMessage);
    numberField(u"wasSSPIRequire", wasSSPIRequire);
    textField(u"oidcMode", oidcMode);
    textField(u"dataZone", dataZone);
    textField(u"safeSesn", safeSesn);
    return text + u")";
}

void getLoginData(zorv::IRequestContext* context, LoginData& data) {
    host::IHttpRequest* request = context->getRequest();
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    const core::ParamMap& query = request->getQueryParameters();
    auto& logger = loginLogger();
    if (logger.isInfoEnabled())
        logTwoKeyValues(logger, core::LogLevel::Info, u"getLoginData", u"SecPswd", u"enter", u"ld", data.dump());
    // Shared by the parameters below, so it may hold the text of an earlier one; it is used only
    // where queryParameter answered true.
    WString value;
    data.encoding = request->getCharset();
    if (data.encoding.empty()) data.encoding = u"utf-8";
    data.clientIPAddress = getClientAddress(request);
    // The registry is told the version before checkClientVersion runs, hence also a version that
    // is refused right after.
    if (queryParameter(request, u"version", data.version)) {
        core::Version version;
        core::Version::parse(data.version, version);
        if (auto* registry = getResourceRegistry()) registry->setClientVersion(version);
    }
    data.downloadURL = getDistributiveLocations(request, data.version);
    data.userAgent = request->getUserAgent();
    data.mobileClient = data.userAgent.find(u"MobileClient") != WString::npos;
    checkClientVersion(request, data);

    // Presence alone counts for this flag and the similar ones below: "ansmode=0" sets it too.
    data.ansMode = query.has(u"ansmode");
    if (queryParameter(request, u"sid", value)) parseGuid(value, data.startedSeanceID);
    if (queryParameter(request, u"oida_sid", value)) parseGuid(value, data.openIDStartedSeanceID);
    if (queryParameter(request, u"Data2FA", value)) {
        // The state's code is the second-factor check's business, not the login's.
        std::uint32_t code = 0;
        parseSecondFactorState(value, code, data.secFactorStartedSeance, data.auth2FCode);
    }

    bool fromCred = false;
    // A request that continues a seance by "sid" or "oida_sid" takes no credentials from the query
    // or the headers. A seance named only by "Data2FA" does not skip this block.
    if (data.startedSeanceID.isNull() && data.openIDStartedSeanceID.isNull()) {
        if (queryParameter(request, u"nm", value)) data.number = core::string_toui64(value);
        if (queryParameter(request, u"ni", value)) data.clntCompID = static_cast<std::uint32_t>(core::string_tol(value));
        if (queryParameter(request, u"cred", value))
            fromCred = parseCredParameter(value, data.oldAuthFormat, data.user, data.pwd);
        WString connectString;
        // The connect string header is only a fallback for a user still empty at this point, and
        // its password counts only beside a "Usr" key.
        if (data.user.empty() && request->getHeader(host::headers::kConnectString, connectString)) {
            const core::ParamsWString keys(connectString);
            if (keys.get(u"Usr", data.user)) keys.get(u"Pwd", data.pwd);
        }
        if (data.oidcMode.empty()) request->getHeader(host::headers::kOpenIdConnectLoginMode, data.oidcMode);
        WString endpoint;
        request->getHeader(host::headers::kOpenIdProviderEndpoint, endpoint);
        // An OpenID provider in the headers rules the marker out unless "nooida" is given; "nowa"
        // rules it out in every case.
        const bool markerAllowed = (endpoint.empty() || query.has(u"nooida")) && !query.has(u"nowa");
        // Both must be blank: a user name sent without a password is kept as it came.
        if (markerAllowed && data.user.isBlank() && data.pwd.isBlank()) data.pwd = WString(kOsAuthenticationMarker);
    }
    // The body is read unless the "cred" parameter was parsed, so also for a continued seance.
    if (!fromCred) data.credReq = readCredFromBody(request);
    data.prvlg = query.has(u"prmod");
    data.trmes = query.has(u"trmes");

    const Guid current = infoBase->currentSeanceId();
    // Bound to seance A, a request with the "sid" of A replaces nothing, while one with the "sid"
    // of B, or with no id, marks A as replaced.
    if (!current.isNull() && current != data.openIDStartedSeanceID && current != data.startedSeanceID)
        data.replacedSeance = current;
    // The first id present wins. A pending operating-system authentication is asked only when the
    // request names no seance at all.
    if (!data.openIDStartedSeanceID.isNull())
        data.sessionId = data.openIDStartedSeanceID;
    else if (!data.startedSeanceID.isNull())
        data.sessionId = data.startedSeanceID;
    else if (!data.secFactorStartedSeance.isNull())
        data.sessionId = data.secFactorStartedSeance;
    else if (auto pending = pendingOsAuthentication())
        data.sessionId = pending->getSeanceId();

    data.bSeanceDebugSettingsBuilded = getDebugProtocolDescriptor(infoBase, request, query, data.seanceDbgSettings);
    data.dataZone = getZoneInfo(request, {});
    data.safeSesn = getSafeSessionHeader(request);
    // Needs the final user and password, the marker included. The result is only recorded here; a
    // false one does not end the function.
    data.correctCredentials = infoBase->checkCredentials(data.user, data.pwd, data.userInfo);
    if (logger.isInfoEnabled())
        logTwoKeyValues(logger, core::LogLevel::Info, u"getLoginData", u"SecPswd", u"return", u"ld", data.dump());
}

}  // namespace zorvcore
