/*
 * Reads what a request asks of debugging, checks it against the protocol this process serves, and
 * hands the result on as SeanceDebugSettings. Opening a seance and logging in are two steps:
 * getDebugProtocolDescriptor fills a descriptor without side effects, and
 * registerRequestedDebugger acts on it later. buildSeanceDebugSettings is a separate path that
 * takes its mode from the query alone and passes it to the preparation functions of
 * SeanceDebugging. No state is kept here; the registration service and the seance's settings
 * storage hold it.
 */
#include "debug/SeanceDebugRequest.h"

#include <initializer_list>

#include "components/DebugBase.h"
#include "core/ConfigFiles.h"
#include "core/Logger.h"
#include "core/Numeric.h"
#include "debug/SeanceDebugging.h"
#include "errors/PontrelException.h"
#include "host/ExtensionHeaders.h"
#include "host/Services.h"
#include "module/ModuleLog.h"
#include "module/ZorvModule.h"

namespace zorvcore {

namespace {

constexpr const char* kLoggerName = "InfoBasePontrelServer";

constexpr const char* kProtocolErrorKey = "IDS_DESCRIPTORDEBUGPROTOCOLERROR";
constexpr const char* kProtocolErrorDetailKey = "IDS_DESCRIPTORDEBUGPROTOCOLERROR_DETAIL";
constexpr const char* kProtocolNotSpecifiedKey = "IDS_DBG_PROTOCOL_NOT_SPICIFIED";
constexpr const char* kProtocolDiffersKey = "IDS_DBG_PROTOCOL_DIFF_WITH_SERVER";

// The key under which the debug components keep their settings value in a
// seance's settings storage.
constexpr core::Guid kDebugSettingsValueKey = core::guid("9A68D046-5CB8-4CDB-99A0-9B14996C2F46");

// A requested protocol outside 0 to 2.
constexpr std::uint32_t kOtherDebugMode = 0xFFFFFFFFu;

// The protocol is given in the registration's own constants, not as a debug mode;
// debugModeOfServerProtocol translates. It starts as TCP and means something only while
// "configured" is true, so test that flag first.
struct ServerDebugProtocol {
    bool configured = false;
    std::uint32_t protocol = debugbase::kRegistrationModeTCP;
};

core::RODE_LoggerBase& logger() { return core::RODE_LoggerBase::get(kLoggerName); }

// The default argument is evaluated at the call, so the failure is reported for the place that
// passed the wrong argument and not for this helper.
void requireArgument(bool holds, const char* expression, SourceLocation where = SourceLocation::current()) {
    if (!holds) throwIllegalArgument(expression, where);
}

// Looked up on every call instead of being kept: buildSeanceDebugSettings asks before and after
// the debug components are prepared, and the answer may differ.
debugbase::IDebugTargetRegistration* registrationService() {
    return core::queryService<debugbase::IDebugTargetRegistration>();
}

// A registration that cannot tell its protocol is not configured.
ServerDebugProtocol serverDebugProtocol(debugbase::IDebugTargetRegistration* registration) {
    ServerDebugProtocol server;
    if (const auto source = core::query<host::IDebugProtocolSource>(registration))
        server.configured = source->getDebugProtocol(server.protocol);
    return server;
}

// The debug mode that serves the registration's protocol.
std::uint32_t debugModeOfServerProtocol(std::uint32_t protocol) {
    // Whatever is not HTTP becomes TCP, so the result is usable only for a configured server.
    return protocol == debugbase::kRegistrationModeHTTP ? kDebugModeHTTP : kDebugModeTCP;
}

bool isLiteDebugging() {
    const auto source = core::query<host::ILiteDebuggingSource>(core::queryService<host::IRuntimeEnvironment>());
    return source && source->isLiteDebugging();
}

// Numbers outside 0 to 2 are all the same wrong request, however large:
// none of them may wrap around into a valid mode.
std::uint32_t debugModeOfNumber(std::int64_t number) {
    // The range is tested on the 64-bit number, before the cast: 4294967297 cast first would
    // become 1, a request for TCP, but here it becomes kOtherDebugMode.
    return number >= 0 && number <= kDebugModeHTTP ? static_cast<std::uint32_t>(number) : kOtherDebugMode;
}

std::uint32_t dbgmodeParam(const core::ParamMap& parameters) {
    WString value;
    // A missing parameter and "dbgmode=0" give the same mode, so callers cannot tell them apart.
    if (!parameters.get(u"dbgmode", value)) return kDebugModeOff;
    return debugModeOfNumber(core::string_tol(value));
}

// The header's protocol, else the query parameter's; 0 when neither asks for one.
std::uint32_t requestedDebugMode(host::IHttpRequest* request, const core::ParamMap& parameters) {
    core::NString header;
    // An empty header counts as no header.
    if (request->getHeaderNarrow(host::headers::kDebugProtocol, header) && !header.empty()) {
        const std::uint32_t mode = debugModeOfNumber(core::Numeric::fromString(header.toWString()).toInt64());
        // A header of 0 does not settle the matter: with header 0 and "dbgmode=2" the result is 2,
        // while header 2 with "dbgmode=1" stays 2.
        if (mode != kDebugModeOff) return mode;
    }
    return dbgmodeParam(parameters);
}

[[noreturn]] void raiseProtocolError(host::IHttpRequest* request, const WString& message) {
    throw PontrelException(PontrelException::kDebugProtocolError, request, message);
}

// A mode outside 0 to 2 is refused whatever the server; 1 and 2 only when
// the configured server debugs over the other protocol.
void checkRequestedDebugMode(host::IHttpRequest* request, std::uint32_t mode, const ServerDebugProtocol& server) {
    switch (mode) {
    case kDebugModeOff:
        return;
    case kDebugModeTCP:
        // An unconfigured server lets modes 1 and 2 pass. Against a configured HTTP server, mode 1
        // raises the conflict text with "http" as the server's protocol and "tcp" as the requested
        // one.
        if (server.configured && server.protocol == debugbase::kRegistrationModeHTTP)
            raiseProtocolError(request, debugProtocolName(kDebugModeHTTP, kDebugModeTCP));
        return;
    case kDebugModeHTTP:
        if (server.configured && server.protocol == debugbase::kRegistrationModeTCP)
            raiseProtocolError(request, debugProtocolName(kDebugModeTCP, kDebugModeHTTP));
        return;
    default:
        raiseProtocolError(request, loadModuleString(kProtocolErrorKey));
    }
}

WString debugModeName(std::uint32_t mode) {
    switch (mode) {
    case kDebugModeOff: return u"off";
    case kDebugModeTCP: return u"tcp";
    case kDebugModeHTTP: return u"http";
    default: return u"unknown";
    }
}

// Fills the "%s" places of a text in order.
WString fillPlaces(const WString& pattern, std::initializer_list<WString> values) {
    WString result;
    auto next = values.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // With the values "http" and "tcp", the pattern "%s, not %s" gives "http, not tcp". A
        // place beyond the last value is dropped, a "%" not followed by "s" is copied, and
        // inserted values are not searched for places again.
        if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u's') {
            if (next != values.end()) result += *next++;
            ++i;
        } else {
            result.push_back(pattern[i]);
        }
    }
    return result;
}

// The request's address, else the seance's own.
WString findDebuggerAddress(host::IInfoBaseContext* context, host::IHttpRequest* request,
                            const core::ParamMap& parameters) {
    // The header is tried first, then the parameter, then the seance; each later source is asked
    // only while the address is still empty. An empty result means that no debugger was named.
    WString address = getDebuggerUrlHeader(request);
    if (address.empty()) address = getDebuggerUrlParam(parameters);
    if (address.empty()) {
        if (const auto own = core::query<host::ISeanceDebuggerAddress>(context)) own->getDebuggerUrl(address);
    }
    return address;
}

bool isWebClientSeance(host::IInfoBaseContext* context) { return context->getApplicationName().equalsNoCase(u"WebClient"); }

// The value the debug components read back from the seance's settings storage.
void keepDebugSettingsValue(host::IInfoBaseContext* context, const SeanceDebugSettings& settings) {
    const core::ComPtr<host::ISettingsStorage> storage = context->getSettingsStorage();
    // Storage, factory and value may each be missing; the seance then keeps no such value and the
    // preparation goes on.
    if (!storage) return;
    const auto factory =
        core::createObject<debugbase::IDebugSettingsValueFactory>(debugbase::IDebugSettingsValueFactory::clsid);
    if (const core::ComPtr<core::IUnknown> value = factory ? factory->create(settings) : nullptr)
        storage->put(core::to_binary(kDebugSettingsValueKey), value.get());
}

// A light process debugs with the protocol its configured registration serves.
void checkLiteServerProtocol(host::IHttpRequest* request, std::uint32_t mode) {
    debugbase::IDebugTargetRegistration* registration = registrationService();
    if (!registration) return;
    const ServerDebugProtocol server = serverDebugProtocol(registration);
    // This applies to a light session without "debug" too: once a registration exists, it has to
    // be configured.
    if (!server.configured) throwAssertionFailure("debug protocol of the server configured");
    // Mode 0 is in neither pair, so a session without debugging passes whatever the server's
    // protocol is.
    const bool differs = (server.protocol == debugbase::kRegistrationModeTCP && mode == kDebugModeHTTP) ||
                         (server.protocol == debugbase::kRegistrationModeHTTP && mode == kDebugModeTCP);
    if (differs) throw PontrelException(PontrelException::kBadRequest, request, loadModuleString(kProtocolDiffersKey));
}

}  // namespace

WString getDebuggerUrlHeader(host::IHttpRequest* request) {
    WString address;
    if (!request || !request->getHeader(host::headers::kDebuggerUrl, address)) return {};
    return address;
}

// Query values stand in the map as they came in the URL: the address is
// decoded once here.
WString getDebuggerUrlParam(const core::ParamMap& parameters) {
    // Decoding the result again would change it: "%252F" in the URL gives "%2F" here, and a second
    // pass would make it "/".
    return core::url_decode(parameters.value(u"debuggerURL"), false);
}

bool getAttachParam(const core::ParamMap& parameters) { return parameters.has(u"attach"); }

WString debugProtocolName(std::uint32_t serverMode, std::uint32_t requestedMode) {
    const WString detail = loadModuleString(kProtocolErrorDetailKey);
    // When the detailed text cannot be loaded, the general protocol error is used and the two
    // protocols go unnamed.
    if (detail.empty()) return loadModuleString(kProtocolErrorKey);
    return fillPlaces(detail, {debugModeName(serverMode), debugModeName(requestedMode)});
}

bool getDebugProtocolDescriptor(host::IInfoBaseContext* context, host::IHttpRequest* request,
                                const core::ParamMap& parameters, SeanceDebugSettings& settings) {
    requireArgument(request != nullptr, "request != nullptr");
    debugbase::IDebugTargetRegistration* registration = registrationService();
    if (!registration) return false;
    // The mode is checked before the address is looked for, so a wrong protocol raises even when
    // the request names no debugger. Against an unconfigured server mode 1 passes here and ends in
    // false below, while mode 5 still raises.
    checkRequestedDebugMode(request, requestedDebugMode(request, parameters), serverDebugProtocol(registration));

    const WString address = findDebuggerAddress(context, request, parameters);
    if (address.empty()) return false;
    if (!serverDebugProtocol(registration).configured) return false;
    // The requested protocol is only validated: the seance's debugger is reached over HTTP.
    settings = SeanceDebugSettings{kDebugModeHTTP, address, getAttachParam(parameters)};
    return true;
}

bool registerRequestedDebugger(host::IInfoBaseContext* context, const SeanceDebugSettings& descriptor) {
    // An incomplete descriptor is an ordinary case, such as the one left untouched when
    // getDebugProtocolDescriptor returned false, and is answered with false before any service is
    // asked.
    if (!context || descriptor.debugMode == kDebugModeOff || descriptor.debuggerURL.empty()) return false;
    // A refusal is logged and returned as false instead of thrown, so it does not by itself end
    // the login.
    if (!context->isDebuggingAllowed()) {
        if (logger().isDebugEnabled())
            logKeyValue(logger(), core::LogLevel::Debug, u"registerRequestedDebugger", u"skipped",
                        u"debugging is not allowed");
        return false;
    }
    debugbase::IDebugTargetRegistration* registration = registrationService();
    if (!registration) return false;
    const ServerDebugProtocol server = serverDebugProtocol(registration);
    // The descriptors built above always carry the HTTP mode, so a registration serving TCP has no
    // use for them.
    if (!server.configured || server.protocol != debugbase::kRegistrationModeHTTP) return false;
    registerDebuggerForTargetTypes(descriptor, kAllDebugTargetTypesMask, true);
    if (isWebClientSeance(context)) registerDebuggerForTargetTypes(descriptor, kAnnouncedTargetType, false);
    return true;
}

void buildSeanceDebugSettings(core::ComPtr<core::IUnknown>& debugServer, host::IHttpRequest* request,
                              host::IInfoBaseContext* context, const core::ParamMap& parameters, bool announce) {
    requireArgument(request != nullptr, "request != nullptr");
    requireArgument(context != nullptr, "context != nullptr");
    const bool lite = isLiteDebugging();
    const bool debug = parameters.has(u"debug");
    // The order below matters: the mode is settled first, then the settings are built from it, the
    // session is prepared, and the light server's protocol is compared last. The debug protocol
    // header is not consulted here.
    std::uint32_t mode = kDebugModeOff;
    if (debug) {
        mode = dbgmodeParam(parameters);
        if (mode == kOtherDebugMode) raiseProtocolError(request, loadModuleString(kProtocolErrorKey));
        if (mode == kDebugModeOff) {
            if (!lite)
                throw PontrelException(PontrelException::kBadRequest, request,
                                       loadModuleString(kProtocolNotSpecifiedKey));
            const ServerDebugProtocol server = serverDebugProtocol(registrationService());
            // Without a mode of its own, a light session takes the server's: 2 for an HTTP
            // registration, 1 for TCP. If the server is unconfigured the mode stays 0 and the
            // light preparation does nothing.
            if (server.configured) mode = debugModeOfServerProtocol(server.protocol);
        }
    }
    const SeanceDebugSettings settings{mode, findDebuggerAddress(context, request, parameters),
                                       getAttachParam(parameters)};

    if (debug) {
        // Has to start as false: the light preparation leaves it untouched for mode 0, and the
        // full one takes false as the order to check the permission and load the components.
        bool componentsLoaded = false;
        if (lite) {
            prepareSeanceDebuggingLite(context, settings, announce, componentsLoaded);
            // Mode 0, or no debug components in the process: nothing was prepared.
            if (!componentsLoaded) return;
            keepDebugSettingsValue(context, settings);
        } else {
            prepareSeanceDebugging(debugServer, context, settings, announce, false, componentsLoaded);
        }
    }
    if (lite) checkLiteServerProtocol(request, mode);
    if (!debug) {
        // Overwrites the application property with debugging off, so settings stored there earlier
        // do not apply to this session.
        storeDefaultSeanceDebugSettings(core::queryService<core::IApplicationProperties>());
        return;
    }
    if (lite) return;
    const core::Guid seanceId = context->currentSeanceId();
    // This is for TCP alone, and attaching needs both a real seance id and an address. HTTP
    // debuggers are registered during the preparation, through registerDebuggerForTargetTypes.
    if (registrationService() && mode == kDebugModeTCP && !seanceId.isNull() && !settings.debuggerURL.empty())
        registerAllTargetTypesWithDebugger(seanceId, settings.debuggerURL);
}

}  // namespace zorvcore
