/*
 * Makes a session or a local infobase debuggable: loads the components of the chosen protocol,
 * stores the settings, registers the debugger, then attaches and announces the session.
 * prepareSeanceDebugging does this in a full process and prepareSeanceDebuggingLite in one that
 * relies on services already published. The order is fixed, because later steps look up services
 * that loading publishes and read the mode it sets on the registration. That mode, the application
 * property and the seance's settings storage are the shared state. Settings are stored as text
 * that serializeSeanceDebugSettings writes and parseSeanceDebugSettings reads back.
 */
#include "debug/SeanceDebugging.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "components/Xml.h"
#include "core/ListStream.h"
#include "core/Logger.h"
#include "core/Params.h"
#include "errors/DebuggerPontrelServerException.h"
#include "errors/ExceptionReport.h"
#include "errors/PontrelException.h"
#include "host/RequestServices.h"
#include "module/ModuleLog.h"
#include "module/SharedConstants.h"
#include "module/ZorvModule.h"

namespace zorvcore {

namespace {

using debugbase::ErrorViewInfoLoaderException;

constexpr const char* kLoggerName = "SeanceDebugging";

// The key under which the debug components keep their own settings value in
// a seance's settings storage.
constexpr Guid kDebugSettingsValueKey = core::guid("9A68D046-5CB8-4CDB-99A0-9B14996C2F46");

// The debug components of each protocol, the components of a TCP debug
// server (a session's or a local infobase's), and the client debug component.
const std::vector<const char*> kTCPDebugComponents = {
    "DebugBaseComponent",   "DebugTargetComponent",  "DebugServerComponent",
    "DebuggerTCPComponent", "DebugMeasureComponent", "DebugRelayComponent",
};
const std::vector<const char*> kHTTPDebugComponents = {
    "DebugBaseComponent", "DebugTargetComponent", "DebugHttpComponent", "DebugMeasureComponent", "DebugRelayComponent",
};
// These names are not loaded here; they are handed to the TCP debug server service when it creates
// a server.
const std::vector<const char*> kDebugServerComponents = {"DebugServerComponent", "DebugTargetComponent"};
constexpr const char* kClientDebugComponent = "DebugClientComponent";

// Each type is a single bit, so types can be combined into masks and tested with "&". The order of
// this list is the order in which types are passed on, with 8192 ahead of 1024.
constexpr std::array<std::uint32_t, kDebugTargetTypeCount> kAllDebugTargetTypes = {
    1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 8192, 1024, 2048, 4096, 16384,
};
// The types a local infobase registers with a TCP debugger: those of this
// mask but the background job's (16, 256) and 4096.
constexpr std::uint32_t kLocalInfoBaseTargetTypesMask = 0x3B5A;
// These three bits are set in the mask above, so testing the mask alone would let them through;
// localInfoBaseDebugTargetTypes applies both constants together.
constexpr std::array<std::uint32_t, 3> kLocalInfoBaseTargetTypesLeftOut = {16, 256, 4096};

// The two types differ for the rows with 2 and 64 and for the background job with 16 and 256; in
// the other rows they are equal. The name is compared without regard to letter case.
struct ApplicationTargetTypes {
    std::u16string_view name;
    std::uint32_t targetType;
    std::uint32_t serverTargetType;
};

constexpr std::u16string_view kBackgroundJob = u"BackgroundJob";

// Every debuggable application, with its target types.
constexpr std::array<ApplicationTargetTypes, 10> kApplications = {{
    {u"OvraQel", 2, 64},
    {u"OvraQelC", 2, 64},
    {u"MobileClient", 2, 64},
    {u"WebClient", 2, 64},
    {u"COMConnection", 2, 64},
    {u"VuzOzevivAzuzuzivo", 8, 8},
    {u"WSConnection", 8, 8},
    {u"HTTPServiceConnection", 512, 512},
    {u"ODataConnection", 8192, 8192},
    {kBackgroundJob, 16, 256},
}};

// Matches the whole name, not a prefix. The pointer leads into the constant table, so it stays
// valid and must not be freed; null means that the application cannot be debugged.
const ApplicationTargetTypes* findApplication(const WString& name) {
    if (name.empty()) return nullptr;
    const auto found = std::find_if(kApplications.begin(), kApplications.end(),
                                    [&](const ApplicationTargetTypes& a) { return name.equalsNoCase(a.name); });
    return found == kApplications.end() ? nullptr : &*found;
}

core::RODE_LoggerBase& logger() { return core::RODE_LoggerBase::get(kLoggerName); }

// The location defaults to the caller's, so the log entry points to the function that had
// something to say. The value is built by the caller even when debug logging is off.
void logDebug(const char16_t* function, const char16_t* key, const WString& value,
              SourceLocation where = SourceLocation::current()) {
    if (logger().isDebugEnabled()) logKeyValueString(logger(), core::LogLevel::Debug, function, key, value, where);
}

void requireContext(host::IInfoBaseContext* context) {
    if (!context) throwIllegalArgument("context != nullptr");
}

// The mode is unsigned, so one upper bound is enough. 0 would pass as well, but both preparations
// have returned before this check in that case.
void requireKnownMode(std::uint32_t debugMode) {
    if (debugMode > kDebugModeHTTP) throwIllegalArgument("debugMode <= 2");
}

debugbase::IDebugTargetRegistration* registrationService() {
    return core::queryService<debugbase::IDebugTargetRegistration>();
}

ErrorViewInfoLoaderException serviceNotFound() {
    return ErrorViewInfoLoaderException(ErrorViewInfoLoaderException::kServiceNotFound,
                                        debugbase::loadDebugBaseText(debugbase::kDebugServiceNotFoundKey));
}

debugbase::IDebugTargetRegistration* requireRegistrationService() {
    debugbase::IDebugTargetRegistration* registration = registrationService();
    if (!registration) throw serviceNotFound();
    return registration;
}

// A missing registration, or one that cannot tell its mode, counts as not being in the expected
// mode.
bool reportsMode(debugbase::IDebugTargetRegistration* registration, std::uint32_t expected) {
    std::uint32_t mode = 0;
    return registration && registration->getMode(mode) && mode == expected;
}

// The components' load results are not what counts: the services they
// publish are, and the callers look for those.
void loadComponents(const std::vector<const char*>& names) {
    core::RODE_Process* process = core::current_process();
    // Without a current process nothing is loaded and nothing is raised; the caller notices when
    // the service it needs is absent.
    if (!process) return;
    for (const char* name : names)
        if (!process->loadComponent(name)) logDebug(u"loadDebugComponents", u"notLoaded", WString::fromUtf8(name));
}

void checkDebuggingAllowed(host::IInfoBaseContext* context, const WString& applicationName) {
    // For an exempt application the context is not asked at all; for others a refusal is thrown,
    // so no later step of the preparation runs.
    if (!isDebuggingExemptApplication(applicationName) && !context->isDebuggingAllowed())
        throw zorvbase::DebuggerPontrelServerException(zorvbase::DebuggerPontrelServerException::kDebuggingNotPermitted);
}

// Keeps the settings both where the platform's peers read them and with the seance.
void keepSeanceDebugSettings(host::IInfoBaseContext* context, const SeanceDebugSettings& settings) {
    // Neither result is tested: a missing property service or settings storage does not stop the
    // preparation.
    storeSeanceDebugSettings(core::queryService<core::IApplicationProperties>(), settings);
    storeSeanceOwnDebugSettings(context, settings);
}

// After a failure: debugging off again. A failure to store is only logged,
// so that the original failure reaches the caller.
void restoreDefaultSettings(host::IInfoBaseContext* context) {
    try {
        keepSeanceDebugSettings(context, DefaultSeanceDebugSettings);
    } catch (const core::Exception& e) {
        logDebug(u"restoreDefaultSettings", u"exception", core::describe(e));
    }
}

void registerSessionTargetTypes(const SeanceDebugSettings& settings, bool announce) {
    registerDebuggerForTargetTypes(settings, kAllDebugTargetTypesMask, true);
    if (announce) registerDebuggerForTargetTypes(settings, kAnnouncedTargetType, false);
}

core::ComPtr<debugbase::IDebugTarget> createDebuggerConnection(const SeanceDebugSettings& settings) {
    auto factory = core::createObject<debugbase::IDebuggerConnectionFactory>(debugbase::IDebuggerConnectionFactory::clsid);
    core::ComPtr<debugbase::IDebugTarget> connection = factory ? factory->createConnection(settings) : nullptr;
    // A missing factory and a factory that makes nothing end the same way, so callers may use the
    // connection without a null test. createDebugTarget differs here: it can return null.
    if (!connection) throwAssertionFailure("debugger connection created");
    return connection;
}

// Failures of the debugger and of the relay reach the caller as the
// debug-base component's code 1, with the failure as cause.
void convertingDebuggerFailures(const std::function<void()>& steps) {
    // Exceptions of other types leave the steps unchanged, so the conversion covers just the two
    // caught below.
    try {
        steps();
    } catch (const debugbase::DebugCommandsRelayException& e) {
        throw ErrorViewInfoLoaderException(ErrorViewInfoLoaderException::kDebuggerFailure, e.exceptionObject());
    } catch (const debugbase::DebuggerException& e) {
        throw ErrorViewInfoLoaderException(ErrorViewInfoLoaderException::kDebuggerFailure, e.exceptionObject());
    }
}

// Attaches the session through the context's attachment host, when it has one.
void attachSession(host::IInfoBaseContext* context, const SeanceDebugSettings& settings,
                   const std::function<core::ComPtr<debugbase::IDebugTarget>()>& httpTarget) {
    // Held in a local so that the host lives on while its attachment interface is used.
    const core::ComPtr<core::IUnknown> attachmentHost = context->getDebugAttachmentHost();
    const auto attachment = core::query<debugbase::IDebugAttachment>(attachmentHost.get());
    if (!attachment) return;
    if (settings.debugMode == kDebugModeTCP) {
        attachment->attachDebugger(kDebugModeTCP, nullptr);
    } else {
        // The target comes from a callback, so it is created only when an attachment exists and
        // the mode is HTTP. TCP attaches with no target.
        const core::ComPtr<debugbase::IDebugTarget> target = httpTarget();
        attachment->attachDebugger(kDebugModeHTTP, target.get());
    }
}

// Announces the session to the relay of debug commands.
void announceSession(host::IDebugCommandsRelay* relay, host::IInfoBaseContext* context,
                     const SeanceDebugSettings& settings, const WString& applicationName) {
    // The background job and applications outside the table get no stored value, yet they are
    // still announced below. For the others the value is stored first, so it is in place when the
    // relay takes the session.
    if (isDebuggableApplicationNotBackgroundJob(applicationName)) {
        if (const core::ComPtr<host::ISettingsStorage> storage = context->getSettingsStorage()) {
            auto factory =
                core::createObject<debugbase::IDebugSettingsValueFactory>(debugbase::IDebugSettingsValueFactory::clsid);
            if (const core::ComPtr<core::IUnknown> value = factory ? factory->create(settings) : nullptr)
                storage->put(core::to_binary(kDebugSettingsValueKey), value.get());
        }
    }
    const core::ComPtr<core::IUnknown> description = describeDebugTarget(context);
    relay->attachTarget(context, description.get(), 0);
}

// The session's TCP debug server. On failure the server is gone and
// debugging is off again before the failure passes on.
void createSessionDebugServer(core::ComPtr<core::IUnknown>& debugServer, host::IInfoBaseContext* context) {
    try {
        const WString portsRange = normalizeDebugPortsRange(readDebugConfigPortsRange());
        auto* service = core::queryService<debugbase::ITCPDebugServerService>();
        if (!service) throw serviceNotFound();
        core::ComPtr<core::IUnknown> callable;
        // A context that offers no callable is accepted; the server is then created with a null
        // one.
        if (const auto source = core::query<debugbase::IDebugCallableSource>(context)) callable = source->getCallable();
        debugServer = service->createDebugServer(callable.get(), context->getInfoBaseId(), kDebugServerComponents,
                                                 portsRange);
    } catch (const ErrorViewInfoLoaderException& e) {
        // Only this failure is reported here; the clean-up that follows is the same for both
        // handlers.
        reportException(e);
        // The reference is dropped before the settings go back to their defaults.
        // restoreDefaultSettings logs platform exceptions instead of passing them on, so the
        // rethrow still delivers the original failure.
        debugServer = nullptr;
        restoreDefaultSettings(context);
        throw;
    } catch (const core::Exception&) {
        debugServer = nullptr;
        restoreDefaultSettings(context);
        throw;
    }
}

void loadClientDebugComponent() {
    try {
        core::RODE_Process* process = core::current_process();
        if (!process || !process->loadComponent(kClientDebugComponent)) {
            WString text = debugbase::loadDebugBaseText("IDS_EDEBUGCOMPONENTNOTLOADED");
            // Thrown to be caught by the handler just below, so a refused load and an exception
            // raised by the loader leave as the same failure, with the first one as cause. The
            // message is the loaded text followed by the component name, or the name alone if
            // there is no text.
            throw core::Exception(text.empty() ? WString::fromUtf8(kClientDebugComponent)
                                               : WString(text + u": " + WString::fromUtf8(kClientDebugComponent)));
        }
    } catch (const core::Exception& e) {
        throw ErrorViewInfoLoaderException(ErrorViewInfoLoaderException::kClientComponentFailure, e.exceptionObject());
    }
}

}  // namespace

const std::array<std::uint32_t, kDebugTargetTypeCount>& listAllDebugTargetTypes() { return kAllDebugTargetTypes; }

// When the application is unknown, targetType keeps the value the caller gave it, so the result
// has to be tested before it is used. "webclient" gives 2.
bool getDebugTargetTypeOfApplication(const WString& applicationName, std::uint32_t& targetType) {
    const ApplicationTargetTypes* application = findApplication(applicationName);
    if (application) targetType = application->targetType;
    return application != nullptr;
}

// Reads the other column of the table: "WebClient" gives 64 here and 2 above, "BackgroundJob" 256
// instead of 16.
bool getServerDebugTargetTypeOfApplication(const WString& applicationName, std::uint32_t& targetType) {
    const ApplicationTargetTypes* application = findApplication(applicationName);
    if (application) targetType = application->serverTargetType;
    return application != nullptr;
}

bool isDebuggableApplication(const WString& applicationName) { return findApplication(applicationName) != nullptr; }

bool isDebuggableApplicationNotBackgroundJob(const WString& applicationName) {
    return isDebuggableApplication(applicationName) && !applicationName.equalsNoCase(kBackgroundJob);
}

// Used by checkDebuggingAllowed to decide whether the context's permission is asked for.
bool isDebuggingExemptApplication(const WString& applicationName) {
    return applicationName.equalsNoCase(u"OvraQel") || applicationName.equalsNoCase(u"OvraQelC");
}

// Returns the range as written in the first existing configuration file, unchecked. Empty stands
// for no file, no element, no attribute and an unreadable file alike, and normalizeDebugPortsRange
// then takes the default ports.
WString readDebugConfigPortsRange() {
    const std::vector<core::URL> files =
        core::get_config_file_URL(kDebugConfigFileName, core::current_process(), core::kConfigFilesExisting);
    if (files.empty()) return {};
    WString range;
    try {
        // The reader is given a bare pointer to the stream, so the stream is kept in a local that
        // outlasts the loop.
        const auto stream = core::open_file_stream(files.front().toString().toUtf8(), false, false);
        const auto reader = core::createObject<core::IXmlStreamReader>(core::IXmlStreamReader::clsid);
        const auto xml = reader.as<xml2::IXmlReader>();
        if (!xml) return {};
        reader->open(stream.get(), core::XmlReaderSettings{});
        while (xml->read()) {
            if (xml->namespaceUri() != kDebugConfigNamespace || xml->localName() != u"debugports") continue;
            // Only the element itself counts: its end closes the configuration.
            if (xml->nodeType() != xml2::XmlNodeType::Element) break;
            WString value;
            // An element without the attribute leaves the range as it was.
            if (xml->getAttribute(u"range", {}, value)) range = value;
        }
    } catch (const core::Exception& e) {
        // A file that is not well-formed XML configures nothing.
        logDebug(u"readDebugConfigPortsRange", u"exception", core::describe(e));
        // A range found before the error is given up too, so a damaged file is not half used.
        return {};
    }
    return range;
}

// The result is a complete attribute, not a bare range: "100:200" becomes Range="100:200". This is
// the form in which the debug server service is given its ports.
WString debugPortsRangeAttribute(const WString& range) { return u"Range=\"" + range + u"\""; }

WString normalizeDebugPortsRange(const WString& configuredRange) {
    if (!configuredRange.empty()) {
        // The range is parsed and formatted again, so what goes on is the service's own spelling.
        // An empty range, a missing service and a range that does not parse all end at the default
        // ports below.
        if (auto* service = core::queryService<debugbase::IDebugPortRangeService>()) {
            debugbase::DebugPortRange range;
            if (service->parseRange(configuredRange, range)) return debugPortsRangeAttribute(service->formatRange(range));
        }
    }
    return debugPortsRangeAttribute(core::toWString(static_cast<unsigned>(kDefaultFirstDebugPort)) + u":" +
                                    core::toWString(static_cast<unsigned>(kDefaultLastDebugPort)));
}

// The text is a list in a list: the inner one holds mode and address, the outer one adds the
// attach flag. parseSeanceDebugSettings reads in exactly this order, so the two must change
// together, and texts already stored depend on the layout as well.
std::string serializeSeanceDebugSettings(const SeanceDebugSettings& settings) {
    core::ListOutStream list;
    list.beginList();
    list.beginList();
    list.writeU32(settings.debugMode);
    list.writeString(settings.debuggerURL);
    list.endList();
    list.writeBool(settings.attach);
    list.endList();
    return list.text();
}

bool parseSeanceDebugSettings(std::string_view text, SeanceDebugSettings& settings) {
    try {
        core::ListInStream list(text);
        // Filled apart from the caller's record and moved over at the end, so a text that breaks
        // off halfway leaves the caller's settings as they were.
        SeanceDebugSettings read;
        list.beginList();
        list.beginList();
        read.debugMode = list.readU32();
        read.debuggerURL = list.readString();
        list.endList();
        read.attach = list.readBool();
        list.endList();
        // A well-formed text can still carry a mode such as 3, which the switch in
        // loadDebugComponents would refuse with an exception.
        if (read.debugMode > kDebugModeHTTP) return false;
        settings = std::move(read);
        return true;
    } catch (const core::Exception&) {
        return false;
    }
}

// False when there is no property service, otherwise the answer of setProperty. The value is one
// application property, so a later call replaces what an earlier one stored.
bool storeSeanceDebugSettings(core::IApplicationProperties* properties, const SeanceDebugSettings& settings) {
    if (!properties) return false;
    const auto value = core::create_text_value(WString::fromUtf8(serializeSeanceDebugSettings(settings)));
    return properties->setProperty(WString(kCurrentRunTimeSeanceDebugSettingsProperty), value.get());
}

bool storeDefaultSeanceDebugSettings(core::IApplicationProperties* properties) {
    return storeSeanceDebugSettings(properties, DefaultSeanceDebugSettings);
}

// Stores the same text as the application property, but with the seance, where
// readSeanceDebugSettings finds it under the same key. False means that there was no context or no
// storage.
bool storeSeanceOwnDebugSettings(host::IInfoBaseContext* context, const SeanceDebugSettings& settings) {
    const core::ComPtr<host::ISettingsStorage> storage = context ? context->getSettingsStorage() : nullptr;
    if (!storage) return false;
    const auto value = core::create_text_value(WString::fromUtf8(serializeSeanceDebugSettings(settings)));
    storage->put(core::to_binary(kSeanceDebugSettingsKey), value.get());
    return true;
}

bool readSeanceDebugSettings(host::IInfoBaseContext* context, SeanceDebugSettings& settings) {
    const core::ComPtr<host::ISettingsStorage> storage = context ? context->getSettingsStorage() : nullptr;
    if (!storage) return false;
    const core::ComPtr<core::IUnknown> stored = storage->get(core::to_binary(kSeanceDebugSettingsKey));
    const auto value = core::query<core::IValue>(stored.get());
    // A stored object that offers no text value and a text that does not parse both give false and
    // leave the settings untouched.
    return value && parseSeanceDebugSettings(value->getTextValue().toUtf8(), settings);
}

// The flag decides alone when it is set. Otherwise the value must be of kind 1 and hold at least
// one character that is not a space, so an empty text and "  " give false while " a" gives true.
bool isNonBlankTextValue(const DebuggerTextValue& value, bool flag) {
    if (flag) return true;
    return value.kind == 1 && std::any_of(value.text.begin(), value.text.end(), [](char16_t c) { return !core::isSpace(c); });
}

// The result tells whether the registration service is available, not whether the components
// loaded. With loadLibraries false nothing is loaded and only services already published are used,
// which is how the light preparation calls it.
bool loadDebugComponents(std::uint32_t debugMode, bool loadLibraries) {
    switch (debugMode) {
    case kDebugModeOff:
        return false;
    case kDebugModeTCP: {
        if (loadLibraries) loadComponents(kTCPDebugComponents);
        // Looked up after the loading, because the components just loaded may be the ones that
        // publish it.
        debugbase::IDebugTargetRegistration* registration = registrationService();
        if (!registration) return false;
        registration->setMode(debugbase::kRegistrationModeTCP);
        return true;
    }
    case kDebugModeHTTP: {
        if (loadLibraries) loadComponents(kHTTPDebugComponents);
        debugbase::IDebugTargetRegistration* registration = registrationService();
        // The mode is set on the service that the whole process shares, so a later call for the
        // other protocol changes it for other users of the service too.
        if (registration) registration->setMode(debugbase::kRegistrationModeHTTP);
        // The HTTP service is initialized even when the registration is missing and the result
        // will be false.
        if (auto* http = core::queryService<debugbase::IDebugHttpService>()) http->initialize(core::current_process());
        return registration != nullptr;
    }
    default:
        throwIllegalArgument("debugMode <= 2");
    }
}

void registerDebuggerForTargetTypes(const SeanceDebugSettings& settings, std::uint32_t targetTypeMask, bool flag) {
    debugbase::IDebugTargetRegistration* registration = registrationService();
    if (!registration) throwAssertionFailure("debug target registration present");
    // A connection is made for each call, so an announced session, which registers twice, uses two
    // connections to the same debugger.
    const core::ComPtr<debugbase::IDebugTarget> connection = createDebuggerConnection(settings);
    registration->registerDebugger(connection.get(), targetTypeMask, flag);
}

// False means that the TCP service or its automatic attachment is missing; the preparations go on
// regardless. The id and the address are not checked here, so callers test for a null id and an
// empty address first.
bool registerAllTargetTypesWithDebugger(const Guid& seanceId, const WString& debuggerURL) {
    auto* service = core::queryService<debugbase::IDefaultDebuggerServiceTCP>();
    const core::ComPtr<debugbase::IDebugAutoAttach> autoAttach = service ? service->getAutoAttach() : nullptr;
    if (!autoAttach) return false;
    const auto& types = listAllDebugTargetTypes();
    autoAttach->attachAll(seanceId, std::vector<std::uint32_t>(types.begin(), types.end()), debuggerURL);
    return true;
}

core::ComPtr<debugbase::IDebugTarget> createDebugTarget(std::uint32_t targetType) {
    debugbase::IDebugTargetRegistration* registration = registrationService();
    if (!registration) throwAssertionFailure("debug target registration present");
    // Three sources are tried in turn: the target registered for the type, the registration's
    // default target, and a new HTTP connection to the default debugger. The result is null when
    // the last one fails as well.
    if (auto target = registration->getTarget(targetType)) return target;
    if (auto target = registration->getDefaultTarget()) return target;
    SeanceDebugSettings settings{kDebugModeHTTP, {}, false};
    // Cleared so that nothing a failed call may have written is taken for an address.
    if (!registration->getDefaultDebuggerURL(settings.debuggerURL)) settings.debuggerURL.clear();
    auto factory = core::createObject<debugbase::IDebuggerConnectionFactory>(debugbase::IDebuggerConnectionFactory::clsid);
    return factory ? factory->createConnection(settings) : nullptr;
}

debugbase::DebugTargetId makeDebugTargetId(const WString& infoBaseName, const Guid& infoBaseId) {
    // Both parts of the identity are required, so describeDebugTarget fails for a context without
    // an infobase id or name before any service is asked.
    if (infoBaseId.isNull()) throwIllegalArgument("infobase id not null");
    if (infoBaseName.empty()) throwIllegalArgument("infobase name not empty");
    debugbase::DebugTargetId target;
    target.infoBaseName = infoBaseName;
    target.infoBaseId = infoBaseId;
    return target;
}

// Builds the description the relay receives. The record is filled step by step and passed to
// services on the way, so the order of assignments decides what each of them sees.
core::ComPtr<core::IUnknown> describeDebugTarget(host::IInfoBaseContext* context) {
    requireContext(context);
    debugbase::DebugTargetId target = makeDebugTargetId(context->getInfoBaseName(), context->getInfoBaseId());
    // A connection string with a non-empty "Srvr" value gives 1, one without it gives 2.
    target.infoBaseKind = core::ParamsWString(context->getConnectString()).value(u"Srvr").empty() ? 2 : 1;
    if (const auto stamps = core::query<host::IVersionStampSource>(context->getConfigurationManager().get()))
        target.metadataStamp = stamps->getVersionStamp(emptyAddress().toString());
    target.seanceId = context->currentSeanceId();
    target.seanceNumber = context->getSeanceNumber();

    debugbase::IDebugTargetRegistration* registration = registrationService();
    if (!registration) throwAssertionFailure("debug target registration present");
    std::uint32_t mode = 0;
    if (!registration->getMode(mode)) throwAssertionFailure("registration reports its mode");
    WString infoBaseText;
    if (mode == debugbase::kRegistrationModeTCP) {
        auto* tcp = core::queryService<debugbase::IDefaultDebuggerServiceTCP>();
        if (!tcp) throwAssertionFailure("TCP debugger service present");
        // The computer name has to be in the record before registerTarget receives it, and the
        // registration before getInfoBaseText does. For HTTP this block is skipped and the
        // infobase text stays empty.
        target.computerName = core::get_computer_name();
        target.tcpRegistration = tcp->registerTarget(target);
        infoBaseText = tcp->getInfoBaseText(target);
    }
    // Set after the TCP registration, so the TCP service has seen the record without this type.
    target.targetType = kAnnouncedTargetType;
    // A new id for every description: describing the same session twice yields two different
    // targets.
    const Guid targetId = core::create_UUID();
    if (!registration->getMode(mode)) throwAssertionFailure("registration reports its mode");
    auto descriptor = core::createObject<debugbase::IDebugTargetDescriptor>(debugbase::IDebugTargetDescriptor::clsid);
    if (!descriptor) throwAssertionFailure("debug target descriptor created");
    core::ComPtr<core::IUnknown> description;
    descriptor->describe(description, targetId, target, infoBaseText);
    return description;
}

// Keeps the types that are in the mask and not among those left out. The mask 0x3B5A covers 2, 8,
// 16, 64, 256, 512, 2048, 4096 and 8192; without 16, 256 and 4096 the result is 2, 8, 64, 512,
// 8192, 2048, in the order of the full list.
std::vector<std::uint32_t> localInfoBaseDebugTargetTypes() {
    std::vector<std::uint32_t> types;
    for (const std::uint32_t type : listAllDebugTargetTypes())
        if ((type & kLocalInfoBaseTargetTypesMask) != 0 &&
            std::find(kLocalInfoBaseTargetTypesLeftOut.begin(), kLocalInfoBaseTargetTypesLeftOut.end(), type) ==
                kLocalInfoBaseTargetTypesLeftOut.end())
            types.push_back(type);
    return types;
}

core::ComPtr<core::IUnknown> createLocalInfoBaseDebugServer(const std::function<core::IUnknown*()>& hostObjectSource,
                                                            const Guid& connectionValue) {
    // The configuration is read again for each server, so a changed range applies from the next
    // server on.
    const WString portsRange = normalizeDebugPortsRange(readDebugConfigPortsRange());
    const std::vector<const char*>& componentNames = kDebugServerComponents;
    if (!hostObjectSource) throwAssertionFailure("debugObjectSource");
    const core::ComPtr<core::IUnknown> hostObject(hostObjectSource());
    auto* service = core::queryService<debugbase::ITCPDebugServerService>();
    // Unlike createSessionDebugServer, this path has no session settings to take back, so the
    // failure goes straight to the caller.
    if (!service) throw serviceNotFound();
    return service->createDebugServer(hostObject.get(), connectionValue, componentNames, portsRange);
}

void registerLocalInfoBaseWithDebugger(const Guid& connectionValue, const WString& debuggerAddress) {
    const auto registration =
        core::createObject<debugbase::IInfoBaseDebugRegistration>(debugbase::IInfoBaseDebugRegistration::clsid);
    // Without the registration object nothing happens and the caller is not told.
    if (registration) registration->registerInfoBase(connectionValue, localInfoBaseDebugTargetTypes(), debuggerAddress);
}

void setLocalInfoBaseHttpDebugger(const WString& debuggerAddress) {
    // The address belongs to the service, not to one infobase, so a later call replaces it.
    // Without the service the call has no effect.
    if (auto* server = core::queryService<debugbase::IHttpDebugServerService>())
        server->setDebuggerURL(core::URL(debuggerAddress));
}

void prepareSeanceDebugging(core::ComPtr<core::IUnknown>& debugServer, host::IInfoBaseContext* context,
                            const SeanceDebugSettings& settings, bool announce, bool applicationCall,
                            bool& componentsLoaded) {
    // Tested before the context, so a call with debugging off is accepted even without one and
    // changes nothing.
    if (settings.debugMode == kDebugModeOff) return;
    requireContext(context);
    requireKnownMode(settings.debugMode);
    const bool tcp = settings.debugMode == kDebugModeTCP;
    const Guid seanceId = context->currentSeanceId();
    const WString infoBaseText = context->getConnectString();
    const WString applicationName = context->getApplicationName();

    // On entry the flag tells whether an earlier call has already loaded the components. Only the
    // first call checks the permission, loads, stores the settings and creates the TCP debug
    // server; the caller keeps the flag between calls.
    if (!componentsLoaded) {
        // Comes before the loading, so a refused session leaves the process's components and the
        // registration's mode as they were.
        checkDebuggingAllowed(context, applicationName);
        componentsLoaded = loadDebugComponents(settings.debugMode, true);
        // Settings are stored only when the registration is there. If it is not, the next line
        // throws and no settings of a failed preparation stay behind.
        if (componentsLoaded) keepSeanceDebugSettings(context, settings);
        debugbase::IDebugTargetRegistration* registration = requireRegistrationService();
        if (tcp) {
            // For TCP a missing address is no error: the session gets its own debug server and the
            // debugger is simply not attached. For HTTP the same lack raises kServerNotSpecified
            // below.
            if (!seanceId.isNull() && !settings.debuggerURL.empty())
                registerAllTargetTypesWithDebugger(seanceId, settings.debuggerURL);
        } else if (reportsMode(registration, debugbase::kRegistrationModeHTTP)) {
            if (settings.debuggerURL.empty())
                throw ErrorViewInfoLoaderException(ErrorViewInfoLoaderException::kServerNotSpecified,
                                                   debugbase::loadDebugBaseText(debugbase::kDebugServerNotSpecifiedKey));
            registerSessionTargetTypes(settings, announce);
        }
        // Created last in this block; if it fails, the settings stored above are set back to
        // debugging off.
        if (tcp) createSessionDebugServer(debugServer, context);
    } else if (!settings.debuggerURL.empty()) {
        // With the components already loaded, only a new address calls for work here. The HTTP
        // registration for this case is made in the steps below.
        requireRegistrationService();
        if (tcp && !seanceId.isNull()) registerAllTargetTypesWithDebugger(seanceId, settings.debuggerURL);
    }

    convertingDebuggerFailures([&] {
        requireRegistrationService();
        // Inside the conversion, so a debugger failure during this registration reaches the caller
        // as kDebuggerFailure.
        if (!tcp) registerSessionTargetTypes(settings, announce);
        attachSession(context, settings, [] {
            // Type 2 is tried with all of its fallbacks, the default target and a new connection
            // included, so 64 is asked for only when every one of them has given nothing.
            core::ComPtr<debugbase::IDebugTarget> target = createDebugTarget(2);
            return target ? target : createDebugTarget(64);
        });
        if (auto* service = core::queryService<debugbase::IDebugSettingsService>()) {
            // For TCP the address is left out of what the service is told; for HTTP it is passed
            // along. Both keep the attach flag.
            const SeanceDebugSettings known = tcp ? SeanceDebugSettings{kDebugModeTCP, {}, settings.attach}
                                                  : SeanceDebugSettings{kDebugModeHTTP, settings.debuggerURL,
                                                                        settings.attach};
            service->setDebugSettings(infoBaseText, known);
        }
        if (announce) {
            auto* relay = core::queryService<host::IDebugCommandsRelay>();
            // An announcement was asked for, so a missing relay is a failure here, while the light
            // preparation passes over it.
            if (!relay) throw serviceNotFound();
            announceSession(relay, context, settings, applicationName);
        }
        // The context itself receives the settings only when the caller says that the call comes
        // from the application; buildSeanceDebugSettings passes false.
        if (applicationCall && isDebuggableApplicationNotBackgroundJob(applicationName)) {
            if (const auto receiver = core::query<debugbase::IDebugSettingsReceiver>(context))
                receiver->applyDebugSettings(settings);
        }
    });
}

void prepareSeanceDebuggingLite(host::IInfoBaseContext* context, const SeanceDebugSettings& settings, bool announce,
                                bool& componentsLoaded) {
    // Leaves componentsLoaded untouched, so the caller has to set it to false beforehand to
    // recognize that nothing was prepared.
    if (settings.debugMode == kDebugModeOff) return;
    requireContext(context);
    requireKnownMode(settings.debugMode);
    const WString applicationName = context->getApplicationName();
    // Made on every call, since this path has no shortcut for components that are already loaded.
    checkDebuggingAllowed(context, applicationName);

    componentsLoaded = loadDebugComponents(settings.debugMode, false);
    // Not an error here: the flag tells the caller that the process has no debug components, and
    // no settings have been stored yet.
    if (!componentsLoaded) return;
    keepSeanceDebugSettings(context, settings);
    debugbase::IDebugTargetRegistration* registration = registrationService();
    if (settings.debugMode == kDebugModeTCP) {
        const Guid seanceId = context->currentSeanceId();
        if (!seanceId.isNull() && !settings.debuggerURL.empty())
            registerAllTargetTypesWithDebugger(seanceId, settings.debuggerURL);
    } else if (reportsMode(registration, debugbase::kRegistrationModeHTTP)) {
        registerSessionTargetTypes(settings, announce);
    }
    // Needed only for an announced session. A failure is thrown after the settings were stored and
    // the debugger registered, and neither is undone here.
    if (announce && registration) loadClientDebugComponent();

    convertingDebuggerFailures([&] {
        // Attaches over a connection made from these very settings instead of looking for a
        // registered target as the full preparation does. The callback runs only for HTTP and only
        // if the context has an attachment host.
        attachSession(context, settings, [&] { return createDebuggerConnection(settings); });
        if (announce) {
            // Without the relay the session stays attached but unannounced, and no error is
            // raised.
            if (auto* relay = core::queryService<host::IDebugCommandsRelay>())
                announceSession(relay, context, settings, applicationName);
        }
    });
}

}  // namespace zorvcore
