#include "servers/root/PontrelInfoBaseServerImpl.h"

#include <algorithm>
#include <cstdlib>

#include "answers/KeboSerializationContext.h"
#include "answers/ResponsePreparation.h"
#include "errors/PontrelException.h"
#include "errors/ExceptionReport.h"
#include "road/InfoBasePontrelSupport.h"
#include "answers/HexDigest.h"
#include "answers/ResponseDocument.h"
#include "debug/SeanceDebugRequest.h"
#include "errors/SecondFactorAuthException.h"
#include "session/SecondFactorState.h"
#include "module/SharedConstants.h"
#include "module/ZorvModule.h"
#include "components/Backend.h"
#include "core/ConfigFiles.h"
#include "core/Locale.h"
#include "core/Version.h"
#include "core/Base64.h"
#include "core/Params.h"
#include "core/ResourceBundle.h"
#include "host/Login.h"
#include "host/RequestServices.h"
#include "module/ModuleLog.h"
#include "host/Services.h"
#include "core/Logger.h"
#include "answers/TextUtilities.h"
#include "answers/ResponseCompression.h"
#include "answers/RequestValues.h"
#include "answers/QueryText.h"
#include "answers/PathSegmentIterator.h"
#include "answers/MessageException.h"

namespace zorvcore {
namespace {

using Handler = void (PontrelInfoBaseServerImpl::*)(PathSegmentIterator&, zorv::IRequestContext*);

constexpr std::u16string_view kCoreNamespacePath = u"/8.2/managed-application/core";
constexpr std::u16string_view kWsNamespacePath = u"/8.2/tarmex/ws";
constexpr std::u16string_view kXmlSchemaNamespace = u"http://www.w3.org/2001/XMLSchema";
// The one-year policy of answers that change only with the platform or the configuration.
const ResponseCachePolicy kYearPolicy(1025, 31536000);

struct RootCommand {
    const char16_t* name;
    Handler handler;  // null: the command is not served yet and answers 404
};

}  // namespace

ZORV_CLASS_RECORD(rootServer, &CLSID_PontrelInfoBaseServerImpl, &createNotAggregatable<PontrelInfoBaseServerImpl>,
                  core::kClassKindUncounted)

void requireNoFurtherSegment(PathSegmentIterator& path, zorv::IRequestContext* context) {
    if (path.next()) throw PontrelException(PontrelException::kNotFound, context->getRequest());
}

void requireMethod(zorv::IRequestContext* context, std::initializer_list<std::uint32_t> methods) {
    const std::uint32_t method = context->getRequest()->getMethod();
    if (std::find(methods.begin(), methods.end(), method) == methods.end())
        throw PontrelException(PontrelException::kMethodNotAllowed, context->getRequest());
}

void requireSession(zorv::IRequestContext* context) {
    host::IInfoBaseContext* infoBase = context->findInfoBaseContext();
    ContextInfoRecord record;
    if (!infoBase || !infoBase->getContextInfo(record))
        throw PontrelException(PontrelException::kForbidden, context->getRequest());
}

namespace {

WString formsText(const char* key) { return core::load_wstring(core::component_bundle(host::kFormsModuleName), key); }

core::ComPtr<host::IApplicationInfo> applicationInfo(zorv::IRequestContext* context) {
    core::ComPtr<core::IUnknown> target;
    context->getCallTarget(target);
    auto info = core::query<host::IApplicationInfo>(target.get());
    if (!info) throwAssertionFailure("callTarget != nullptr");
    return info;
}

// A query parameter as its decoded text; false when the request lacks it.
bool queryParameter(host::IHttpRequest* request, std::u16string_view name, WString& value) {
    WString raw;
    if (!request->getQueryParameters().get(name, raw)) return false;
    value = core::url_decode(raw);
    return true;
}

// The caching of the type system's answers: a client that names the versions
// it knows may keep the answer for a year, any other revalidates by tag.
ResponseCachePolicy typesCachePolicy(host::IHttpRequest* request) {
    const core::ParamMap& params = request->getQueryParameters();
    if (params.has(u"sysver") && params.has(u"types")) return kYearPolicy;
    return ResponseCachePolicy(1033, 0);
}

// The object of a configuration type made by the process with the type id
// as its class id. Only ids the type-information service knows are used, so
// that no class id from the URL creates anything else; 404 otherwise.
template <class I>
core::ComPtr<I> createTypeObject(const Guid& typeId, host::IHttpRequest* request) {
    WString name, presentation;
    requiredService<host::ITypeInformationService>().getTypeNames(typeId, name, presentation);
    core::ComPtr<I> object;
    if (!name.empty() || !presentation.empty()) object = core::createObject<I>(typeId);
    if (!object) throw PontrelException(PontrelException::kNotFound, request);
    return object;
}

// A distribution file by URL, positioned at its start; 404 when it does not
// open as a random-access file.
core::ComPtr<core::IRandomAccessStream> openDistributionFile(const core::URL& url, host::IHttpRequest* request) {
    auto* files = core::file_system();
    core::ComPtr<core::IUnknown> file = files ? files->openFile(url, core::IFileSystem::kOpenRead) : nullptr;
    auto stream = core::query<core::IRandomAccessStream>(file.get());
    if (!stream) throw PontrelException(PontrelException::kNotFound, request);
    stream->seek(0);
    return stream;
}

// Puts a distribution file into the seance's temporary storage under a new
// key and answers the text that `compose` makes of its address and key, as
// one data-object value. A storage failure answers 406.
template <class Compose>
void answerStoredDistribution(zorv::IRequestContext* context, core::IRandomAccessStream* file,
                              const WString& targetMimeType, Compose&& compose) {
    auto value = core::create_binary_data_val(file);
    try {
        const Guid key = core::create_UUID();
        WString address;
        requiredService<host::ITempStorageService>().put(context->getInfoBaseContext(), address, key, value.get(),
                                                         targetMimeType);
        startAnswer(context, 200);
        context->getResponse()->setCachePolicy(ResponseCachePolicy(48, 0));
        ResponseDocument document(context);
        auto serializers = callSerializers(context);
        auto valueSerializer = serializers->getValueSerializer(document.typeFactory());
        auto text = core::create_text_value(compose(address, core::to_string(key)));
        document.factory()->writeTypedValue(document.writer(), document.serialization(), text.get(),
                                            valueSerializer.get(), 0);
        document.close();
    } catch (const host::TempStorageException&) {
        context->getResponse()->setStatus(PontrelException::kNotAcceptable);
    }
}

}  // namespace

namespace {

// The rights that admit the client applications.
struct ApplicationKind {
    std::u16string_view name;
    Guid rightId;
};
constexpr ApplicationKind kApplicationKinds[] = {
    {u"OvraQel", clientrights::kThickClient},          {u"OvraQelC", clientrights::kThinClient},
    {u"WebClient", clientrights::kWebClient},          {u"WebApp", clientrights::kWebClient},
    {u"MobileClient", clientrights::kMobileClient},    {u"AnalyticsSystemClient", clientrights::kAnalyticsClient},
};
constexpr std::uint32_t kPreconditionFailed = 412;
// Client distributions below this version get only the Windows 32-bit location.
const core::Version kDistributionListVersion(8, 3, 9, 1024);

[[noreturn]] void refuseClient(const char* key) {
    throw PontrelException(kPreconditionFailed, loadModuleString(key), nullptr, core::kNullGuid, {}, {},
                           core::kNullGuid);
}

WString resourceLocaleName() { return core::Thread::resourceLocale().name(); }

// The form line's first line, read up to CR LF; the body is bounded by the front.
std::string readFirstLine(core::IRandomAccessStream* body) {
    std::string line;
    if (!body) return line;
    char buffer[4096];
    while (std::size_t read = body->read(buffer, sizeof buffer)) {
        line.append(buffer, read);
        if (auto end = line.find("\r\n"); end != std::string::npos) {
            line.resize(end);
            break;
        }
    }
    return line;
}

}  // namespace

WString getClientAddress(host::IHttpRequest* request) {
    WString forwarded;
    if (request->getHeader("X-Forwarded-For", forwarded) && !forwarded.empty()) return forwarded;
    auto connections = core::createObject<host::IConnectionContext>(host::IConnectionContext::clsid);
    auto connection = connections ? connections->getCurrentConnection() : nullptr;
    if (!connection) return {};
    host::PeerInfo peer;
    connection->getPeer(peer);
    WString address = core::URL(u"tcp", peer.peerAddress).host();
    const auto open = address.find(u'[');
    if (address.size() >= 2 && open != WString::npos) {
        auto end = address.find(u'%', open);
        if (end == WString::npos) end = address.find(u']', open);
        if (end != WString::npos) address = address.substr(open + 1, end - open - 1);
    }
    return address;
}

std::uint64_t applyClientNumberRule(std::uint64_t number, const WString& applicationName,
                                    std::initializer_list<std::u16string_view> webClientNames) {
    if (number != 0) return number;
    for (std::u16string_view name : webClientNames)
        if (applicationName.equalsNoCase(name)) {
            auto* numbers = core::queryService<host::IClientNumberService>();
            return numbers ? numbers->webClientNumber() : number;
        }
    return number;
}

void startLoginSeance(host::IInfoBaseContext* context, host::IHttpRequest* request, const SeanceRequest& prepared,
                      const SeanceDebugSettings* debugSettings) {
    WStringPair locale{resourceLocaleName(), {}};
    WString localeCode;
    locale.second = request->getQueryParameters().get(u"vl", localeCode) ? core::url_decode(localeCode) : locale.first;
    SeanceRequest seance = prepared;
    if (seance.applicationName.empty() && !request->getHeader("Ovra-ApplicationName", seance.applicationName))
        seance.applicationName = u"WebClient";
    seance.number =
        applyClientNumberRule(prepared.number, seance.applicationName, {u"WebClient", u"WebApp", u"AnalyticsSystemClient"});
    if (auto evaluator = core::createObject<host::IClientParamsEvaluator>(host::IClientParamsEvaluator::clsid))
        seance.code = evaluator->evaluate(request->getQueryParameters());
    core::ComPtr<core::IUnknown> result;
    context->openSeance(result, seance, locale, SeanceIdentity{}, debugSettings, 0, 0, core::kNullGuid);
}

void checkClientAdmission(host::IInfoBaseContext* context) {
    if (context->isAdmissionExempt() != 0) return;
    auto configuration = context->getConfiguration();
    // Application names are matched without regard to case, so that no
    // spelling of a known client application escapes its right.
    const WString applicationName = context->getApplicationName();
    for (const ApplicationKind& kind : kApplicationKinds) {
        if (!applicationName.equalsNoCase(kind.name)) continue;
        auto rights = context->getAccessRights();
        auto subject = configuration ? configuration->getRightsSubject() : nullptr;
        if (!rights || !rights->hasRight(subject.get(), kind.rightId, true, core::kNullGuid, 0))
            refuseClient("IDS_PROHIBITED_APPID");
        break;
    }
    if (!configuration) return;
    auto property = configuration->getProperty(host::kCompatibilityPropertyId);
    auto compatibility = core::query<host::ICompatibilityHolder>(property.get());
    if (compatibility && compatibility->getCompatibility() <= 1) refuseClient("IDS_PROHIBITED_COMP81");
}

WString getDistributiveLocations(host::IHttpRequest* request, const WString& clientVersion) {
    struct Platform {
        const char* header;
        const char* fallbackHeader;
        std::u16string_view setting;
        std::u16string_view fallbackSetting;
    };
    static constexpr Platform kPlatforms[] = {
        {"Ovra-distributiveWindows32", "Ovra-distributive32", u"PublishDistributiveLocationWindows32",
         u"PublishDistributiveLocation32"},
        {"Ovra-distributiveWindows64", "Ovra-distributive64", u"PublishDistributiveLocationWindows64",
         u"PublishDistributiveLocation64"},
        {"Ovra-distributiveMacOS64", nullptr, u"PublishDistributiveLocationMacOS64", {}},
        {"Ovra-distributiveLinuxDeb32", nullptr, u"PublishDistributiveLocationLinuxDeb32", {}},
        {"Ovra-distributiveLinuxDeb64", nullptr, u"PublishDistributiveLocationLinuxDeb64", {}},
        {"Ovra-distributiveLinuxRpm32", nullptr, u"PublishDistributiveLocationLinuxRpm32", {}},
        {"Ovra-distributiveLinuxRpm64", nullptr, u"PublishDistributiveLocationLinuxRpm64", {}},
    };
    WString locations[std::size(kPlatforms)];
    bool found = false;
    for (std::size_t i = 0; i < std::size(kPlatforms); ++i) {
        const Platform& platform = kPlatforms[i];
        if (request->getHeader(platform.header, locations[i]) ||
            (platform.fallbackHeader && request->getHeader(platform.fallbackHeader, locations[i])))
            found = true;
    }
    if (request->getHeader("Ovra-distributive", locations[0])) found = true;
    if (!found) {
        for (std::size_t i = 0; i < std::size(kPlatforms); ++i) {
            locations[i] = core::get_config_file_data(core::kPropConfFileName, kPlatforms[i].setting);
            if (locations[i].empty() && !kPlatforms[i].fallbackSetting.empty())
                locations[i] = core::get_config_file_data(core::kPropConfFileName, kPlatforms[i].fallbackSetting);
        }
        if (locations[0].empty() && locations[1].empty())
            locations[0] = core::get_config_file_data(core::kPropConfFileName, u"PublishDistributiveLocation");
    }
    core::Version version;
    core::Version::parse(clientVersion, version);
    if (version < kDistributionListVersion) return locations[0];
    WString result = locations[0];
    for (std::size_t i = 1; i < std::size(kPlatforms); ++i) result += u";" + locations[i];
    while (!result.empty() && result.back() == u';') result.pop_back();
    return result;
}

bool nextQuerySegment(std::u16string_view& cursor, std::u16string_view& segment) {
    const auto begin = cursor.find_first_not_of(u'&');
    if (begin == std::u16string_view::npos) {
        cursor = {};
        return false;
    }
    cursor.remove_prefix(begin);
    const auto end = cursor.find(u'&');
    segment = cursor.substr(0, end);
    cursor.remove_prefix(end == std::u16string_view::npos ? cursor.size() : end);
    return true;
}

LoginFormFields parseLoginForm(std::string_view line) {
    LoginFormFields fields;
    const WString text = WString::fromUtf8(line);
    std::u16string_view cursor(text), segment;
    while (nextQuerySegment(cursor, segment)) {
        const auto equals = segment.find(u'=');
        if (equals == std::u16string_view::npos) continue;
        const WString name = core::url_decode(WString(segment.substr(0, equals)).trimmed());
        const WString value = core::url_decode(WString(segment.substr(equals + 1)).trimmed());
        if (name.equalsNoCase(u"usr")) fields.user = value;
        else if (name.equalsNoCase(u"pwd")) fields.password = value;
        else if (name.equalsNoCase(u"lowclientconnectionspeed")) {
            if (value.equalsNoCase(u"on")) fields.connectionSpeed = u"low";
            else if (value.equalsNoCase(u"off")) fields.connectionSpeed = u"normal";
        } else if (name.equalsNoCase(u"launchparameter")) fields.launchParameter = value;
        else if (name.equalsNoCase(u"systemlanguage")) fields.systemLanguage = value;
        else if (name.equalsNoCase(u"localecode")) fields.localeCode = value;
        else if (name.equalsNoCase(u"zone")) fields.zone = value;
        else if (name.equalsNoCase(u"trmes")) fields.trmes = true;
    }
    return fields;
}

namespace {

core::RODE_LoggerBase& serverLogger() { return core::RODE_LoggerBase::get("InfoBasePontrelServer"); }

// A step of the login for the log (only when the info level is on).
void logLoginStep(const char16_t* step, SourceLocation where = SourceLocation::current()) {
    auto& logger = serverLogger();
    if (logger.isInfoEnabled()) logKeyValue(logger, core::LogLevel::Info, u"acceptRequest_login", u"SecPswd", step, where);
}

[[noreturn]] void reportAndThrow(const core::Exception& e, SourceLocation where = SourceLocation::current()) {
    reportException(e, where);
    e.raise();
    std::abort();  // raise() never returns
}

// Stores a value in the seance's data under a 16-byte key.
void putSeanceValue(host::IInfoBaseContext* context, const Guid& key, core::IUnknown* value) {
    auto storage = context->getSettingsStorage();
    if (!storage) throwAssertionFailure("settingsStorage != nullptr");
    storage->put(core::NString(std::string(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size())), value);
}

core::ComPtr<host::ISspiPendingLogin> pendingOsAuthentication() {
    auto connections = core::createObject<host::IConnectionContext>(host::IConnectionContext::clsid);
    return connections ? core::query<host::ISspiPendingLogin>(connections->findObject(u"SSPI_Require").get()) : nullptr;
}

const Guid* applicationRightId(const WString& applicationName) {
    for (const ApplicationKind& kind : kApplicationKinds)
        if (applicationName.equalsNoCase(kind.name)) return &kind.rightId;
    return nullptr;
}

// Refuses a client version: 409 around the message-17 failure naming both versions.
[[noreturn]] void refuseClientVersion(host::IHttpRequest* request, const LoginData& data, const WString& compared,
                                      SourceLocation where = SourceLocation::current()) {
    WString description;
    if (auto* agents = core::queryService<host::IUserAgentInfoService>())
        agents->describeUserAgent(description, data.userAgent, 80319);
    const WString text =
        data.version + u" - " + compared + u", " + loadModuleString("IDS_ERR_CLIENT") + u": " + description;
    core::Version comparedVersion;
    core::Version::parse(compared, comparedVersion);
    const core::Exception inner =
        makeMessageException(17, text, core::VersionException(comparedVersion).exceptionObject());
    reportAndThrow(PontrelException(409, request, {}, inner.exceptionObject()), where);
}

void checkClientVersion(host::IHttpRequest* request, LoginData& data) {
    const WString& platformVersion = getPlatformVersionString();
    if (!data.mobileClient) {
        if (data.version != platformVersion) refuseClientVersion(request, data, platformVersion);
        return;
    }
    static const WString kOldestMobileClient = u"8.3.9.1";
    core::Version client, platform, oldest;
    core::Version::parse(data.version, client);
    core::Version::parse(platformVersion, platform);
    core::Version::parse(kOldestMobileClient, oldest);
    if (client > platform) refuseClientVersion(request, data, platformVersion);
    if (client < oldest) refuseClientVersion(request, data, kOldestMobileClient);
    data.oldAuthFormat = client <= core::Version(8, 3, 14, 1150);
    data.getMCDigest = request->getQueryParameters().has(u"mcts");
}


bool parseGuid(const WString& text, Guid& id) { return core::from_string(std::u16string_view(text), id); }

}  // namespace

bool parseCredParameter(const WString& cred, bool oldAuthFormat, WString& user, WString& password) {
    const auto bytes = core::decode_base64(cred.toUtf8());
    if (!bytes) return false;
    const WString text = WString::fromUtf8(*bytes);
    const char16_t separator = oldAuthFormat ? u':' : u'\u0008';
    const auto at = text.find(separator);
    if (at == WString::npos) return false;
    user = text.substr(0, at);
    password = text.substr(at + 1);
    return true;
}

void appendDumpKey(bool& first, WString& text, std::u16string_view key) {
    if (!first) text += u",";
    first = false;
    text += key;
    text += u":";
}

WString LoginData::dump() const {
    WString text = u"(";
    bool first = true;
    auto textField = [&](std::u16string_view key, const WString& value) {
        if (value.empty()) return;
        appendDumpKey(first, text, key);
        text += value;
    };
    auto secretField = [&](std::u16string_view key, const WString& value) {
        if (value.empty()) return;
        appendDumpKey(first, text, key);
        text += u"***";
    };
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
    auto* connectStrings = core::queryService<host::IConnectStringBuilder>();
    textField(u"encoding", encoding);
    textField(u"user", user);
    secretField(u"pwd", pwd);
    secretField(u"credReq", credReq);
    secretField(u"credAns", credAns);
    if (secPswdPhase != 0) {
        appendDumpKey(first, text, u"secPswdPhase");
        text += connectStrings ? connectStrings->phaseText(secPswdPhase) : WString::fromUtf8(std::to_string(secPswdPhase));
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
    numberField(u"startedNewSeance", startedNewSeance);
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

WString readCredFromBody(host::IHttpRequest* request) {
    auto body = request->getBody();
    if (!body) return {};
    WString charset = request->getCharset();
    if (charset.empty()) charset = u"utf-8";
    try {
        auto text = core::createObject<json::ITextReader>(json::ITextReader::clsid);
        auto reader = core::createObject<json::IJsonReader>(json::IJsonReader::clsid);
        if (!text || !reader) throwAssertionFailure("jsonReader != nullptr");
        text->open(body.get(), charset);
        reader->open(text.get());
        while (reader->read() && reader->tokenType() != json::kTokenEndOfText) {
            if (reader->tokenType() != json::kTokenPropertyName || reader->propertyName() != u"cred") continue;
            if (!reader->read()) break;
            if (WString value = reader->stringValue(); !value.empty()) return value;
        }
    } catch (const json::JSONReaderException& e) {
        reportException(e);
    }
    return {};
}

void getLoginData(zorv::IRequestContext* context, LoginData& data) {
    host::IHttpRequest* request = context->getRequest();
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    const core::ParamMap& query = request->getQueryParameters();
    auto& logger = serverLogger();
    if (logger.isInfoEnabled())
        logTwoKeyValues(logger, core::LogLevel::Info, u"getLoginData", u"SecPswd", u"enter", u"ld",
                        data.dump());
    WString value;
    data.encoding = request->getCharset();
    if (data.encoding.empty()) data.encoding = u"utf-8";
    data.clientIPAddress = getClientAddress(request);
    if (queryParameter(request, u"version", data.version)) {
        core::Version version;
        core::Version::parse(data.version, version);
        if (auto* registry = core::queryService<host::IResourceRegistry>()) registry->setClientVersion(version);
    }
    data.downloadURL = getDistributiveLocations(request, data.version);
    data.userAgent = request->getUserAgent();
    data.mobileClient = data.userAgent.find(u"MobileClient") != WString::npos;
    checkClientVersion(request, data);

    data.ansMode = query.has(u"ansmode");
    if (queryParameter(request, u"sid", value)) parseGuid(value, data.startedSeanceID);
    if (queryParameter(request, u"oida_sid", value)) parseGuid(value, data.openIDStartedSeanceID);
    if (queryParameter(request, u"Data2FA", value)) {
        std::uint32_t code = 0;
        parseSecondFactorState(value, code, data.secFactorStartedSeance, data.auth2FCode);
    }

    bool fromCred = false;
    if (data.startedSeanceID.isNull() && data.openIDStartedSeanceID.isNull()) {
        if (queryParameter(request, u"nm", value)) data.number = core::string_toui64(value);
        if (queryParameter(request, u"ni", value)) data.clntCompID = static_cast<std::uint32_t>(core::string_tol(value));
        if (queryParameter(request, u"cred", value))
            fromCred = parseCredParameter(value, data.oldAuthFormat, data.user, data.pwd);
        WString connectString;
        if (data.user.empty() && request->getHeader("Ovra-ConnectString", connectString)) {
            const core::ParamsWString keys(connectString);
            if (keys.get(u"Usr", data.user)) keys.get(u"Pwd", data.pwd);
        }
        if (data.oidcMode.empty()) request->getHeader("Ovra-openIDConnectLoginMode", data.oidcMode);
        WString endpoint;
        request->getHeader("Ovra-openIDProviderEndpoint", endpoint);
        const bool markerAllowed = (endpoint.empty() || query.has(u"nooida")) && !query.has(u"nowa");
        if (markerAllowed && data.user.isBlank() && data.pwd.isBlank()) data.pwd = WString(kOsAuthenticationMarker);
    }
    if (!fromCred) data.credReq = readCredFromBody(request);
    data.prvlg = query.has(u"prmod");
    data.trmes = query.has(u"trmes");

    const Guid current = infoBase->currentSeanceId();
    if (!current.isNull() && current != data.openIDStartedSeanceID && current != data.startedSeanceID) {
        try {
            infoBase->closeSeance();
        } catch (const core::Exception& e) {
            reportException(e);
        }
    }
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
    data.correctCredentials = infoBase->checkCredentials(data.user, data.pwd, data.userInfo);
    if (logger.isInfoEnabled())
        logTwoKeyValues(logger, core::LogLevel::Info, u"getLoginData", u"SecPswd", u"return", u"ld",
                        data.dump());
}

void PontrelInfoBaseServerImpl::applyClientParameters(zorv::IRequestContext* context, LoginData& data) {
    host::IHttpRequest* request = context->getRequest();
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    const core::ParamMap& query = request->getQueryParameters();
    if (data.prvlg) infoBase->setPrivilegedMode();
    if (infoBase->isAdmissionExempt() == 0) {
        auto configuration = infoBase->getConfiguration();
        const WString applicationName = infoBase->getApplicationName();
        const Guid* rightId = applicationRightId(applicationName);
        if (rightId) {
            auto rights = infoBase->getAccessRights();
            auto subject = configuration ? configuration->getRightsSubject() : nullptr;
            if (!rights || !rights->hasRight(subject.get(), *rightId, true, core::kNullGuid, 0))
                reportAndThrow(PontrelException(kPreconditionFailed, loadModuleString("IDS_PROHIBITED_APPID"), nullptr,
                                                core::kNullGuid, {}, {}, core::kNullGuid));
        }
        auto* compatibility = core::queryService<host::ICompatibilityService>();
        if (compatibility && configuration && compatibility->getCompatibilityValue(configuration.get()) < 2)
            reportAndThrow(PontrelException(kPreconditionFailed, loadModuleString("IDS_PROHIBITED_COMP81"), nullptr,
                                            core::kNullGuid, {}, {}, core::kNullGuid));
        WString value;
        if (auto* display = core::queryService<host::IDisplayParamsService>()) {
            host::DisplayParams params;
            auto number = [&](std::u16string_view name) {
                WString text;
                return queryParameter(request, name, text) ? static_cast<std::int32_t>(core::string_tol(text)) : 0;
            };
            params.dppx = number(u"dppx");
            params.dppy = number(u"dppy");
            queryParameter(request, u"dpps", params.dpps);
            params.dppw = number(u"dppw");
            params.dpph = number(u"dpph");
            if (params.dppx != 0 && params.dppy != 0) display->setDisplayParams(params);
        }
        if (auto* screen = core::queryService<host::IScreenWidthService>())
            if (queryParameter(request, u"screenwidthcharunits", value))
                screen->setScreenWidth(static_cast<std::int32_t>(core::string_tol(value)));
        // The session is announced to the debugger when the client has the web client's right.
        core::ComPtr<core::IUnknown> debugServer;
        buildSeanceDebugSettings(debugServer, request, infoBase, query, rightId && *rightId == clientrights::kWebClient);
        if (debugServer) replaceDebugComponents(debugServer);
    }
    const bool osExchangeNow = static_cast<bool>(pendingOsAuthentication());
    infoBase->completeSeanceStart(0);

    WString clientIdText;
    if (!queryParameter(request, u"clnId", clientIdText))
        reportAndThrow(PontrelException(PontrelException::kBadRequest, request));
    Guid clientId;
    parseGuid(clientIdText, clientId);
    core::ComPtr<core::IUnknown> clientObject;
    if (auto clients = core::createObject<host::IClientParamsService>(host::IClientParamsService::clsid))
        clients->getClientObject(clientObject, clientId);
    putSeanceValue(infoBase, host::kClientObjectKey, core::query<host::IClientObject>(clientObject.get()).get());

    WString applicationName;
    context->getApplicationName(applicationName);
    if (auto* streams = core::queryService<host::IStreamService>(); streams && streams->keepsUserAgent(applicationName))
        putSeanceValue(infoBase, host::kUserAgentKey, core::create_text_value(data.userAgent).get());
    putSeanceValue(infoBase, host::kClientVersionKey, core::create_text_value(data.version).get());
    if (!(!data.wasSSPIRequire && osExchangeNow)) infoBase->confirmAuthentication();

    if (data.ansMode) {
        auto cookie = core::createObject<host::ICookie>(host::ICookie::clsid);
        if (!cookie) throwAssertionFailure("cookie != nullptr");
        cookie->setNameValue(u"zorv_ans_session", core::to_string(infoBase->currentSeanceId()));
        cookie->applyDefaults();
        cookie->setPath(u"/");
        WString header;
        cookie->getHeaderText(header);
        context->getResponse()->addHeaderById(48, core::NString(header.toUtf8()));
    }
}

void writeCredAnswer(zorv::IRequestContext* context, const LoginData& data) {
    host::IHttpResponse* response = context->getResponse();
    response->setHeaderById(16, core::NString("application/json"));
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

bool isMobileClientSession() {
    auto* environment = core::queryService<host::IRuntimeEnvironment>();
    auto context = environment ? environment->getCurrentInfoBaseContext() : nullptr;
    return context && context->getApplicationName().equalsNoCase(u"MobileClient");
}

void PontrelInfoBaseServerImpl::dropSeanceAfterLoginError(zorv::IRequestContext* context) {
    host::IInfoBaseContext* infoBase = context->findInfoBaseContext();
    if (!infoBase) return;
    try {
        if (!infoBase->currentSeanceId().isNull()) infoBase->closeSeance();
    } catch (const backend::SeanceContextException&) {
    } catch (const core::Exception& e) {
        reportException(e);
    } catch (const std::exception&) {
    }
}

void PontrelInfoBaseServerImpl::acceptRequest_login(PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    if (request->getMethod() != host::kMethodPost)
        reportAndThrow(PontrelException(PontrelException::kMethodNotAllowed, request));
    if (path.next()) reportAndThrow(PontrelException(PontrelException::kNotFound, request));
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    LoginData data;
    getLoginData(context, data);

    auto* secondFactor = core::queryService<host::ISecondFactorService>();
    auto performSecondFactor = [&](bool prepare, const char16_t* step,
                                   SourceLocation where = SourceLocation::current()) {
        if (!secondFactor) throwAssertionFailure("secondFactorService != nullptr");
        if (prepare) secondFactor->prepareSecondFactor(infoBase, data.userInfo);
        secondFactor->performSecondFactor(infoBase, data.userInfo, data.auth2FCode);
        logLoginStep(step, where);
    };
    auto exchange = [&] {
        auto* environment = core::queryService<host::IRuntimeEnvironment>();
        if (!environment) throwAssertionFailure("runtimeEnvironment != nullptr");
        environment->exchangeSecuredPassword(data.credAns, data.credReq, infoBase, true, data.secPswdPhase,
                                             data.userInfo, data.pwd);
    };
    try {
        try {
            if (data.sessionId.isNull()) {
                const SeanceRequest seance{0, data.ansMode ? WString(u"AnalyticsSystemClient") : WString(),
                                           data.clientIPAddress, data.number, data.clntCompID};
                startLoginSeance(infoBase, request, seance,
                                 data.bSeanceDebugSettingsBuilded ? &data.seanceDbgSettings : nullptr);
                putSeanceValue(infoBase, host::kClientVersionKey, core::create_text_value(data.version).get());
                data.startedNewSeance = true;
                infoBase->applyZoneAndSafeSession(data.dataZone, data.safeSesn);
                if (!data.credReq.empty()) {
                    exchange();
                    logLoginStep(u"startSeance Phase2");
                } else if (!data.correctCredentials || data.userInfo.value32 == 1) {
                    logLoginStep(u"startSeance");
                } else if (data.userInfo.value32 == 2) {
                    throw SecondFactorAuthException(kSecondFactorFailure);
                } else {
                    performSecondFactor(true, u"startSeance PerformSecondFactor");
                }
            } else {
                if (infoBase->currentSeanceId() != data.sessionId) infoBase->attachSeance(data.sessionId, true, 0);
                infoBase->applyZoneAndSafeSession(data.dataZone, data.safeSesn);
                host::ContextInfoRecord record;
                data.someoneAuthenticated = infoBase->getContextInfo(record);
                if (!data.someoneAuthenticated && !data.credReq.empty()) {
                    exchange();
                    if (data.secPswdPhase == 2 || data.secPswdPhase == 3) {
                        data.correctCredentials = true;
                        data.user = data.userInfo.text1;
                        logLoginStep(u"attachSeance Phase4");
                    } else {
                        logLoginStep(u"attachSeance Phase4");
                    }
                }
                if (data.secPswdPhase == 2 && data.correctCredentials) {
                    if (data.userInfo.value32 == 2) throw SecondFactorAuthException(kSecondFactorFailure);
                    if (data.userInfo.value32 != 1)
                        performSecondFactor(true, u"attachSeance Phase4 PerformSecondFactor");
                } else if (data.secPswdPhase == 3 && !data.someoneAuthenticated) {
                    if (data.userInfo.value32 == 2) throw SecondFactorAuthException(kSecondFactorFailure);
                    if (data.userInfo.value32 != 1) {
                        if (!secondFactor || !secondFactor->hasSecondFactorAuthentication(infoBase))
                            reportAndThrow(SecondFactorAuthException(kSecondFactorNoValidAuthentication));
                        performSecondFactor(false, u"attachSeance Pswd2F PerformSecondFactor");
                    }
                } else if (data.secPswdPhase == 0 && !data.someoneAuthenticated && data.correctCredentials &&
                           data.userInfo.value32 != 1) {
                    // Without a secured-password exchange the second factor of
                    // a named seance is checked here: the continuation of a
                    // pending factor brings its code in "Data2FA".
                    if (data.userInfo.value32 == 2) throw SecondFactorAuthException(kSecondFactorFailure);
                    performSecondFactor(data.sessionId != data.secFactorStartedSeance,
                                        u"attachSeance PerformSecondFactor");
                }
            }

            data.wasSSPIRequire = static_cast<bool>(pendingOsAuthentication());
            if (!data.downloadURL.empty())
                putSeanceValue(infoBase, host::kDownloadUrlKey, core::create_text_value(data.downloadURL).get());
            if (!data.someoneAuthenticated && data.secPswdPhase != 1) {
                infoBase->authenticateUser(data.user, data.pwd, data.authMessage, data.trmes);
                if (auto pending = pendingOsAuthentication())
                    pending->setDebugSettings(data.bSeanceDebugSettingsBuilded ? &data.seanceDbgSettings : nullptr);
                logLoginStep(u"attachSeance authenticated");
            } else {
                logLoginStep(u"authenticate openid");
            }
            if (data.secPswdPhase != 1) {
                applyClientParameters(context, data);
                logLoginStep(u"authenticate success");
            }
        } catch (const core::Exception& e) {
            // A component's second-factor failure becomes the system's own exception.
            if (e.kind() == SecondFactorAuthException::kKind) SecondFactorAuthException::rethrowAsOwn(e);
            throw;
        }
    } catch (const backend::InfoBaseException& e) {
        reportException(e);
        dropSeanceAfterLoginError(context);
        throw;
    } catch (const PontrelException& e) {
        reportException(e);
        dropSeanceAfterLoginError(context);
        throw;
    } catch (const backend::RemoteBrokenException& e) {
        reportException(e);
        dropSeanceAfterLoginError(context);
        throw;
    } catch (SecondFactorAuthException& e) {
        e.seanceId = infoBase->currentSeanceId();
        reportException(e);
        if (e.code != 1 && e.code != 3) {
            if (secondFactor) secondFactor->resetSecondFactor(infoBase, data.userInfo);
            core::Version client;
            core::Version::parse(data.version, client);
            if (isMobileClientSession() && client < core::Version(8, 3, 19, 0)) dropSeanceAfterLoginError(context);
        }
        throw;
    } catch (const backend::SeanceContextException& e) {
        dropSeanceAfterLoginError(context);
        if (e.code() == 8 || e.code() == 9 || e.code() == 10) reportAndThrow(e);
        reportAndThrow(PontrelException(0, request, {}, e.exceptionObject()));
    } catch (const core::Exception& e) {
        dropSeanceAfterLoginError(context);
        reportAndThrow(PontrelException(0, request, {}, e.exceptionObject()));
    }

    host::IHttpResponse* response = context->getResponse();
    response->setStatus(200);
    prepareResponse(request, response);
    infoBaseService().setSessionHeader(response, infoBase->currentSeanceId());
    if (data.secPswdPhase == 1)
        writeCredAnswer(context, data);
    else
        writeApplicationInfo(context, data);
    logLoginStep(u"authenticate finished");
}

bool agentPlatformCode(const WString& os, std::int32_t& code) {
    static constexpr std::pair<std::u16string_view, std::int32_t> kPlatforms[] = {
        {u"Win32", 0},        {u"Win64", 1},    {u"Linux i686", 2}, {u"Linux i686 on x86_64", 2},
        {u"Linux x86_64", 3}, {u"MacIntel", 5},
    };
    for (const auto& [name, value] : kPlatforms)
        if (os.equalsNoCase(name)) {
            code = value;
            return true;
        }
    return false;
}

bool trafficCompressionText(std::int32_t level, WString& text) {
    switch (level) {
        case 0: text = formsText("IDS_TRAFFIC_CMPS_LEVEL_NONE"); return true;
        case 1:
        case 2: text.clear(); return true;
        case 3: text = formsText("IDS_TRAFFIC_CMPS_LEVEL_DEFLATE"); return true;
        case 4: text = formsText("IDS_TRAFFIC_CMPS_LEVEL_SDC"); return true;
        default: return false;
    }
}

WString digestEntityTag(const std::array<std::uint8_t, 16>& digest) { return hexDigest(digest); }

const std::vector<core::QelPicture>& standardPictures() {
    static const std::vector<core::QelPicture> pictures = [] {
        using host::kDataCompositionModuleName, host::kFormsModuleName, host::kPlatformCoreModuleName,
            host::kPlatformLibraryModuleName;
        static constexpr std::pair<const char*, const char*> kFiles[] = {
            {kPlatformLibraryModuleName, "check.zip"},
            {kPlatformLibraryModuleName, "radio.zip"},
            {kPlatformLibraryModuleName, "edtButtons.zip"},
            {kFormsModuleName, "SCClose.zip"},
            {kFormsModuleName, "SCCloseOver.zip"},
            {kFormsModuleName, "SwitchBase.zip"},
            {kPlatformLibraryModuleName, "gridTree_vs.zip"},
            {kPlatformLibraryModuleName, "gridList_vs.zip"},
            {kFormsModuleName, "UniversalSwitchLampOn.png"},
            {kFormsModuleName, "SliderLumoThumb.zip"},
            {kFormsModuleName, "SliderLumoLineSize.zip"},
            {kPlatformCoreModuleName, "ncpager.zip"},
            {kPlatformCoreModuleName, "CloseMedium.zip"},
            {kPlatformCoreModuleName, "CloseMedium_Hover.zip"},
            {kDataCompositionModuleName, "fields.zip"},
            {kFormsModuleName, "Inform.zip"},
            {kFormsModuleName, "_messageStop.zip"},
            {kFormsModuleName, "_messageQuest.zip"},
            {kFormsModuleName, "_messageInform.zip"},
            {kFormsModuleName, "Exclamtn.png"},
            {kFormsModuleName, "_messageExlaim.zip"},
            {kFormsModuleName, "_messageStopBarrelSquareTriple.zip"},
            {kFormsModuleName, "_messageStopBarrelDouble.zip"},
            {kFormsModuleName, "_messageStopBubbleDouble.zip"},
            {kFormsModuleName, "_messageStopFolder.zip"},
            {kFormsModuleName, "_messageStopLock.zip"},
            {kFormsModuleName, "_messageStopPrint.zip"},
            {kFormsModuleName, "_messageStopSearch.zip"},
            {kFormsModuleName, "_messageStopSettings.zip"},
            {kFormsModuleName, "_messageStopMonitor.zip"},
            {kFormsModuleName, "_messageStopWiFi.zip"},
            {kFormsModuleName, "_messageStopLinkArrow.zip"},
            {kFormsModuleName, "_messageLostWiFi.zip"},
        };
        std::vector<core::QelPicture> list;
        list.reserve(std::size(kFiles));
        for (const auto& [module, file] : kFiles)
            list.emplace_back(core::URL(WString(core::kQelResScheme) + u"://" + WString::fromUtf8(module) + u"/" +
                                        WString::fromUtf8(file)));
        return list;
    }();
    return pictures;
}

void PontrelInfoBaseServerImpl::replaceDebugComponents(core::ComPtr<core::IUnknown> debugComponents) {
    std::lock_guard lock(debugComponentsMutex_);
    debugComponents_ = std::move(debugComponents);
}

void PontrelInfoBaseServerImpl::processRequest(zorv::IRequestContext* passed) {
    // The command list in its order; the commands of later parts of the
    // system join it with their handlers.
    static const RootCommand kCommands[] = {
        {u"users", &PontrelInfoBaseServerImpl::users},
        {u"start", &PontrelInfoBaseServerImpl::start},
        {u"login", &PontrelInfoBaseServerImpl::acceptRequest_login},
        {u"clearpool", &PontrelInfoBaseServerImpl::clearpool},
        {u"logout", &PontrelInfoBaseServerImpl::logout},
        {u"about", &PontrelInfoBaseServerImpl::about},
        {u"types", &PontrelInfoBaseServerImpl::types},
        {u"sysenums", &PontrelInfoBaseServerImpl::sysenums},
        {u"ping", &PontrelInfoBaseServerImpl::ping},
        {u"desktop", &PontrelInfoBaseServerImpl::desktop},
        {u"messages", &PontrelInfoBaseServerImpl::messages},
        {u"refresh", &PontrelInfoBaseServerImpl::refresh},
        {u"addin", &PontrelInfoBaseServerImpl::addin},
        {u"agent", &PontrelInfoBaseServerImpl::agent},
        {u"extmd", nullptr},
        {u"openDocument", nullptr},
        {u"saveDocument", nullptr},
        {u"sdc", &PontrelInfoBaseServerImpl::sdc},
        {u"oid2rp", nullptr},
        {u"oid2op", nullptr},
        {u"authv2", nullptr},
        {u"opersec", nullptr},
        {u"syspics", &PontrelInfoBaseServerImpl::syspics},
        {u"getURLPictureManifest", &PontrelInfoBaseServerImpl::getURLPictureManifest},
        {u"2FACheck", nullptr},
        {u"refreshCode", nullptr},
        {u"archive", nullptr},
        {u"updatePassword", nullptr},
        {u"upload", nullptr},
        {u"additionalAuthSettings", nullptr},
        {u"sendCode", nullptr},
        {u"changePassword", nullptr},
        {u"checkEmail", nullptr},
    };
    auto context = core::query<zorv::IRequestContext>(passed);
    if (!context) throw PontrelException(PontrelException::kForbidden);
    host::IHttpRequest* request = context->getRequest();
    const WString& relativePath = context->getRelativePath();
    PathSegmentIterator path(relativePath);
    if (!path.next()) throw PontrelException(PontrelException::kNotFound, request);
    for (const RootCommand& command : kCommands) {
        if (core::compare(path.segment(), command.name) != 0) continue;
        if (!command.handler) break;
        return (this->*command.handler)(path, context.get());
    }
    throw PontrelException(PontrelException::kNotFound, request);
}

void PontrelInfoBaseServerImpl::about(PathSegmentIterator& path, zorv::IRequestContext* context) {
    requireMethod(context, {host::kMethodGet});
    requireNoFurtherSegment(path, context);
    requireSession(context);
    host::AboutInfoRecord record;
    applicationInfo(context)->getAboutInfo(record);
    startAnswer(context, 200);
    host::IHttpResponse* response = context->getResponse();
    response->setCachePolicy(ResponseCachePolicy(48, 0));
    if (auto answer = core::query<host::IAnswerObject>(response))
        trafficCompressionText(answer->getCompressionLevel(), record.trafficCompression);
    writeDocument(context, kCoreNamespacePath, u"AboutInfo", [&](auto& document, auto& serializers) {
        serializers.getRootSerializer()->writeAboutInfo(document.factory(), document.writer(), document.serialization(),
                                                         record);
    });
}

void PontrelInfoBaseServerImpl::addin(PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    requireMethod(context, {host::kMethodGet});
    requireNoFurtherSegment(path, context);
    WString location, os, client, name, version, targetMimeType;
    if (!queryParameter(request, u"location", location) || !queryParameter(request, u"os", os) ||
        !queryParameter(request, u"client", client))
        throw PontrelException(PontrelException::kNotFound, request);
    queryParameter(request, u"name", name);
    queryParameter(request, u"version", version);
    queryParameter(request, u"targetMimeType", targetMimeType);
    requireSession(context);

    // A platform without add-in distributions knows no add-in.
    auto* resolver = core::queryService<host::IAddInResolver>();
    core::URL url;
    std::int32_t kind = 4;
    if (!resolver || !resolver->resolveAddIn(name, location, url, os, client, kind, 3, version) || client.empty())
        throw PontrelException(PontrelException::kNotFound, request);
    auto file = openDistributionFile(url, request);
    answerStoredDistribution(context, file.get(), targetMimeType, [&](const WString& address, const WString& key) {
        WString text = address + u"&" + os + u"&" + client;
        if (kind == 1) text += u"&com";
        if (kind == 2) text += u"&native";
        return text + u"&" + key;
    });
}

void PontrelInfoBaseServerImpl::agent(PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    requireMethod(context, {host::kMethodGet});
    requireNoFurtherSegment(path, context);
    WString os, targetMimeType;
    if (!queryParameter(request, u"os", os)) throw PontrelException(PontrelException::kNotFound, request);
    queryParameter(request, u"targetMimeType", targetMimeType);
    requireSession(context);
    std::int32_t code = 0;
    auto* agents = core::queryService<host::IAgentUrlService>();
    if (!agentPlatformCode(os, code) || !agents) throw PontrelException(PontrelException::kNotFound, request);
    core::URL url;
    agents->getAgentUrl(url, code);
    auto file = openDistributionFile(url, request);
    const WString fileName = core::URL(file->getUrl()).fileName();
    answerStoredDistribution(context, file.get(), targetMimeType, [&](const WString& address, const WString& key) {
        return address + u"&&" + fileName + u"&" + key;
    });
}

void PontrelInfoBaseServerImpl::types(PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    if (path.next()) {
        Guid typeId;
        if (core::from_string(path.segment(), typeId)) {
            requireMethod(context, {host::kMethodGet});
            requireSession(context);
            auto type = createTypeObject<host::ITypeObject>(typeId, request);
            host::TypeSetRecord record{typeId, {}, {}};
            requiredService<host::ITypeInformationService>().getTypeNames(typeId, record.text1, record.text2);
            startAnswer(context, 200, nullptr, &kYearPolicy);
            writeDocument(context, kCoreNamespacePath, u"TypeSet", [&](auto& document, auto& serializers) {
                serializers.getRootSerializer()->writeTypeSet(document.factory(), document.writer(),
                                                               document.serialization(), record, type->getDescription());
            });
            return;
        }
        if (path.segment() == u"view") return typeViews(path, context);
        throw PontrelException(PontrelException::kNotFound, request);
    }

    requireMethod(context, {host::kMethodGet});
    requireSession(context);
    const bool getMCDigest = request->getQueryParameters().has(u"getMCDigest");
    const ResponseCachePolicy policy = typesCachePolicy(request);
    auto info = applicationInfo(context);
    // A client that has the current type system gets 304 without it being built.
    const WString clientTag = unquoteString(request->getIfNoneMatch());
    WString currentTag;
    if (!clientTag.empty()) {
        host::Digest16 digest{};
        info->computeMCDigest(digest, getMCDigest);
        currentTag = digestEntityTag(digest);
        if (clientTag == currentTag) return startAnswer(context, 304, &currentTag, &policy);
    }
    host::TypesAnswer answer;
    info->getTypeSystem(answer, getMCDigest);
    currentTag = digestEntityTag(answer.digest);
    startAnswer(context, 200, (policy.flags & 8) ? &currentTag : nullptr, &policy);
    writeDocument(context, kCoreNamespacePath, u"TypeSystem", [&](auto& document, auto& serializers) {
        serializers.getRootSerializer()->writeTypeSystem(document.factory(), document.writer(), document.serialization(),
                                                          answer);
    });
}

void PontrelInfoBaseServerImpl::typeViews(PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    if (!path.next()) {
        const std::uint32_t method = request->getMethod();
        if (method != host::kMethodGet && method != host::kMethodPost)
            throw PontrelException(PontrelException::kMethodNotAllowed, request);
        requireSession(context);
        auto info = applicationInfo(context);
        host::TypeViewMap views(8);
        views.max_load_factor(1.0f);
        host::Digest16 digest{};
        if (method == host::kMethodGet) {
            info->getTypeViews(digest, views);
            const ResponseCachePolicy policy = typesCachePolicy(request);
            const WString currentTag = digestEntityTag(digest);
            if (unquoteString(request->getIfNoneMatch()) == currentTag)
                return startAnswer(context, 304, &currentTag, &policy);
            startAnswer(context, 200, &currentTag, &policy);
        } else {
            auto reader = openRequestXmlReader(context);
            if (!reader) throw PontrelException(PontrelException::kBadRequest, request);
            auto parent = core::query<kebo::IKeboSerializationContext>(context->getSerializationParent().get());
            auto source = context->getKeboSource();
            KeboSerializationContext reading(KeboSerializationContext::ValueSource{}, source.get(), parent.get());
            std::vector<Guid> typeIds;
            callSerializers(context)->getRootSerializer()->readTypeIds(
                core::query<host::IDataObjectFactory>(source.get()).get(), reader.get(), &reading, typeIds);
            info->getTypeViewsFor(digest, typeIds, views);
            startAnswer(context, 200);
        }
        // The views are a document of their own: no frame around them.
        ResponseDocument document(context);
        callSerializers(context)->getRootSerializer()->writeTypeViews(document.factory(), document.writer(),
                                                                      document.serialization(), views);
        document.close();
        return;
    }

    Guid typeId;
    if (!core::from_string(path.segment(), typeId)) throw PontrelException(PontrelException::kNotFound, request);
    if (!path.next()) {
        requireSession(context);
        auto view = createTypeObject<host::ITypeView>(typeId, request);
        WString text;
        view->getViewText(text);
        startAnswer(context, 200, nullptr, &kYearPolicy);
        writeDocument(context, kXmlSchemaNamespace, u"string", [&](auto& document, auto&) {
            document.writer()->writeText(text);
        });
        return;
    }
    if (path.segment() != u"values" || path.next()) throw PontrelException(PontrelException::kNotFound, request);
    requireSession(context);
    auto enumeration = createTypeObject<host::IEnumerationObject>(typeId, request);
    WString language;
    context->getInfoBaseContext()->getLanguageSetting(language);
    std::vector<WString> presentations;
    const std::int32_t count = enumeration->getCount();
    for (std::int32_t index = 0; index < count; ++index) {
        auto presentation = core::query<host::IEnumPresentation>(enumeration.get());
        if (!presentation) throwAssertionFailure("enumPresentation != nullptr");
        WString text;
        presentation->getPresentation(text, index, language);
        presentations.push_back(std::move(text));
    }
    startAnswer(context, 200, nullptr, &kYearPolicy);
    writeDocument(context, kCoreNamespacePath, u"EnumPresentations", [&](auto& document, auto& serializers) {
        serializers.getRootSerializer()->writeEnumPresentations(document.factory(), document.writer(),
                                                                 document.serialization(), presentations);
    });
}

void PontrelInfoBaseServerImpl::sysenums(PathSegmentIterator& path, zorv::IRequestContext* context) {
    if (path.next()) throw PontrelException(PontrelException::kMethodNotAllowed, context->getRequest());
    requireMethod(context, {host::kMethodGet});
    requireSession(context);
    startAnswer(context, 200, nullptr, &kYearPolicy);
    ResponseDocument document(context);
    auto serializers = callSerializers(context);
    auto enums = core::createObject<host::ISysEnumsWriter>(host::ISysEnumsWriter::clsid);
    if (!enums) throwAssertionFailure("sysEnumsWriter != nullptr");
    document.begin(serializers.get(), kCoreNamespacePath, u"SysEnums");
    enums->writeSysEnums(document.writer());
    document.end(serializers.get());
}

void PontrelInfoBaseServerImpl::syspics(PathSegmentIterator& path, zorv::IRequestContext* context) {
    if (path.next()) throw PontrelException(PontrelException::kMethodNotAllowed, context->getRequest());
    requireMethod(context, {host::kMethodGet});
    requireSession(context);
    startAnswer(context, 200, nullptr, &kYearPolicy);
    writeDocument(context, kWsNamespacePath, u"PictureManifests", [&](auto& document, auto& serializers) {
        serializers.getFormsSerializer()->writePictureManifests(document.factory(), document.writer(),
                                                                 document.serialization(), standardPictures());
    });
}

void PontrelInfoBaseServerImpl::getURLPictureManifest(PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    if (path.next()) throw PontrelException(PontrelException::kMethodNotAllowed, request);
    requireMethod(context, {host::kMethodGet});
    requireSession(context);
    WString address;
    if (!queryParameter(request, u"url", address))
        throw PontrelException(0, formsText("IDS_PARAMETER_NOT_FOUND"), nullptr, core::kNullGuid, {}, {},
                               core::kNullGuid);
    core::ComPtr<core::IQelPicture> picture;
    try {
        core::ComPtr<core::IUnknown> stored;
        requiredService<host::ITempStorageService>().getStoredFile(stored, context->getInfoBaseContext(), address, 0);
        picture = core::create_qel_picture_direct(stored.get());
    } catch (const core::FileException&) {
        throw PontrelException(PontrelException::kBadRequest, request);
    }
    const core::QelPicture value(core::QelPicture::kObject, picture);
    startAnswer(context, 200, nullptr, &kYearPolicy);
    writeDocument(context, kWsNamespacePath, u"PictureManifest", [&](auto& document, auto& serializers) {
        host::PictureManifest manifest;
        requiredService<host::IPictureService>().getPictureFormatService()->getManifest(value, manifest, 0);
        serializers.getFormsSerializer()->writePictureManifest(document.factory(), document.writer(),
                                                                document.serialization(), manifest);
    });
}

void PontrelInfoBaseServerImpl::start(PathSegmentIterator& path, zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    requireNoFurtherSegment(path, context);
    const LoginFormFields form = parseLoginForm(readFirstLine(request->getBody().get()));
    const core::ParamMap& query = request->getQueryParameters();
    WString parameter;
    const WString language = !form.systemLanguage.empty() ? form.systemLanguage
                             : query.get(u"L", parameter) ? core::url_decode(parameter)
                                                          : resourceLocaleName();
    const WString localeCode = !form.localeCode.empty() ? form.localeCode
                               : query.get(u"vl", parameter) ? core::url_decode(parameter)
                                                             : resourceLocaleName();
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();

    // A seance the request's session still names ends before the new one starts.
    if (const Guid& previous = context->getSessionId(); !previous.isNull()) {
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
        if (infoBase->currentSeanceId().isNull()) {
            SeanceRequest seance;
            if (!request->getHeader("Ovra-ApplicationName", seance.applicationName)) seance.applicationName = u"WebClient";
            seance.number = applyClientNumberRule(0, seance.applicationName, {u"WebClient", u"WebApp"});
            seance.clientAddress = getClientAddress(request);
            debugging = getDebugProtocolDescriptor(infoBase, request, query, debugSettings);
            core::ComPtr<core::IUnknown> result;
            infoBase->openSeance(result, seance, WStringPair{language, localeCode}, SeanceIdentity{},
                                 debugging ? &debugSettings : nullptr, 0, 0, core::kNullGuid);
        }
        infoBase->applyZoneAndSafeSession(getZoneInfo(request, form.zone), getSafeSessionHeader(request));
        infoBase->authenticateUser(form.user, form.password, authenticationMessage, form.trmes);
        if (infoBase->isAdmissionExempt() == 0) checkClientAdmission(infoBase);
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
        infoBase->closeSeance();
        if (e.kind() == SecondFactorAuthException::kKind) SecondFactorAuthException::rethrowAsOwn(e);
        throw PontrelException(0, request, {}, e.exceptionObject());
    }

    host::IHttpResponse* response = context->getResponse();
    response->setStatus(301);
    prepareResponse(request, response);
    const Guid seanceId = infoBase->currentSeanceId();
    if (!seanceId.isNull()) {
        const std::uint32_t state = infoBase->getRequestState();
        response->setHeader("zorv-session2", core::to_string(seanceId));
        infoBase->attachSeance(core::kNullGuid, true, 0);
        infoBase->setRequestState(state);
    }

    // The start page keeps the request's query (decoded: the builder encodes
    // it again) with the session's settings set over it.
    core::ParamMap location;
    for (const auto& [name, value] : query.items()) location.add(core::url_decode(name), core::url_decode(value));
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
    target += target.find(u'?') != WString::npos ? u"&" : u"?";
    target += u"OIDA-";
    response->setHeader("Location", target);
}

void PontrelInfoBaseServerImpl::ping(PathSegmentIterator& path, zorv::IRequestContext* context) {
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
    infoBase->applyZoneAndSafeSession(getZoneInfo(request, {}), getSafeSessionHeader(request));

    host::IHttpResponse* response = context->getResponse();
    response->setStatus(200);
    prepareResponse(request, response);
    response->setCachePolicy(ResponseCachePolicy(48, 0));
    response->setContentType(u"text/plain", u"utf-8");
    if (std::uint32_t encoding = negotiateResponseCompression(request->getAcceptEncoding(), request->getUserAgent()))
        response->setContentEncoding(encoding);

    std::string text;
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
    if (request->getQueryParameters().get(u"ticket", ticket)) bytes = core::decode_base64(core::url_decode(ticket).toUtf8());
    if (!bytes)
        throw PontrelException(PontrelException::kBadRequest, loadModuleString("IDS_BAD_TICKET"), nullptr, core::kNullGuid,
                               {}, {}, core::kNullGuid);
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
    if (!seance.isNull()) {
        if (auto* relay = core::queryService<host::IDebugCommandsRelay>()) relay->seanceEnded(infoBase, seance);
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
