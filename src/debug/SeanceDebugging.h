// Session debugging: the debug target types and the application names they
// belong to, the debug ports of the platform's debugcfg.xml, where a
// session's debug settings are kept, the loading of the debug components, the
// registration of debuggers and targets, and the preparation of a session
// for debugging over TCP or HTTP.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "components/DebugBase.h"
#include "core/ConfigFiles.h"
#include "debug/SeanceDebugSettings.h"
#include "host/InfoBase.h"

namespace zorvcore {

using core::Guid;
using core::WString;

// SeanceDebugSettings::debugMode
inline constexpr std::uint32_t kDebugModeOff = 0;
inline constexpr std::uint32_t kDebugModeTCP = 1;
inline constexpr std::uint32_t kDebugModeHTTP = 2;

// Debug target types (flags). A session announced to the debugger is a
// target of type kAnnouncedTargetType.
inline constexpr std::size_t kDebugTargetTypeCount = 15;
inline constexpr std::uint32_t kAllDebugTargetTypesMask = 0xFFFF;
inline constexpr std::uint32_t kAnnouncedTargetType = 128;

// The fifteen types in the order the debugger lists them (8192 stands between 512 and 1024).
const std::array<std::uint32_t, kDebugTargetTypeCount>& listAllDebugTargetTypes();

// Application names compare without regard to case, over their whole length.
// The debug target type of a session of the application; false for a name
// outside the table (and for the empty name).
bool getDebugTargetTypeOfApplication(const WString& applicationName, std::uint32_t& targetType);
// The type of the application's server side.
bool getServerDebugTargetTypeOfApplication(const WString& applicationName, std::uint32_t& targetType);
bool isDebuggableApplication(const WString& applicationName);
bool isDebuggableApplicationNotBackgroundJob(const WString& applicationName);
// The applications whose sessions may be debugged without the infobase's
// permission: "OvraQel" and "OvraQelC".
bool isDebuggingExemptApplication(const WString& applicationName);

// The debug port range of the platform's configuration.
// The namespace of debugcfg.xml (the platform's document base and the path
// "/qel/debugcfg"): <debugports range="first:last"/> elements
// of other namespaces are not the platform's.
inline constexpr std::u16string_view kDebugConfigNamespace = u"http://zorv.local/qel/debugcfg";
inline constexpr std::string_view kDebugConfigFileName = "debugcfg.xml";
inline constexpr std::uint16_t kDefaultFirstDebugPort = 1560;
inline constexpr std::uint16_t kDefaultLastDebugPort = 1591;

// The "range" of the last "debugports" element of the configuration
// namespace in the first debugcfg.xml found; empty without a file, without
// such an element, or when the file cannot be read as XML.
WString readDebugConfigPortsRange();
// The range attribute (Range="first:last") of the configured range as the
// port-range service reads and writes it; of the default range 1560:1591
// when the text is empty, does not parse, or there is no service.
WString normalizeDebugPortsRange(const WString& configuredRange);
WString debugPortsRangeAttribute(const WString& range);

// Where a session's debug settings are kept: the process property (the last
// preparation's settings, read by the platform's peers) and, for each seance,
// its settings storage under kSeanceDebugSettingsKey. Both hold the same
// brace-list text {{debugMode,"debuggerURL"},attach}.
inline constexpr std::u16string_view kCurrentRunTimeSeanceDebugSettingsProperty =
    u"App/CurrentRunTimeSeanceDebugSettings";
inline constexpr Guid kSeanceDebugSettingsKey = core::guid("E3A41C7B-58D2-4F96-B0E7-2C94D1A6F385");

std::string serializeSeanceDebugSettings(const SeanceDebugSettings& settings);
// False (and `settings` unchanged) for a text that is not such a list or
// names an unknown debug mode.
bool parseSeanceDebugSettings(std::string_view text, SeanceDebugSettings& settings);

// Sets the process property; false without the properties service.
bool storeSeanceDebugSettings(core::IApplicationProperties* properties, const SeanceDebugSettings& settings);
bool storeDefaultSeanceDebugSettings(core::IApplicationProperties* properties);
// Keeps the settings with the context's attached seance; false without a
// seance (no settings storage).
bool storeSeanceOwnDebugSettings(host::IInfoBaseContext* context, const SeanceDebugSettings& settings);
// The settings the context's attached seance keeps; false when it keeps none.
bool readSeanceDebugSettings(host::IInfoBaseContext* context, SeanceDebugSettings& settings);

// A debugger descriptor of the session start: a kind and a text.
struct DebuggerTextValue {
    std::uint32_t kind = 0;
    WString text;
};
// True with the flag; otherwise only for kind 1 with a text that is not blank.
bool isNonBlankTextValue(const DebuggerTextValue& value, bool flag);

// Loads the debug components of the mode (TCP 1, HTTP 2) when asked and sets
// the registration's protocol; true when the debug target registration is
// present. Mode 0 gives false; another mode raises core::IllegalArgumentException.
bool loadDebugComponents(std::uint32_t debugMode, bool loadLibraries);
// Registers a connection to the settings' debugger for the types of the
// mask. Without the registration, or without a connection, raises
// core::IllegalStateException.
void registerDebuggerForTargetTypes(const SeanceDebugSettings& settings, std::uint32_t targetTypeMask, bool flag);
// Has the TCP debugger attach every target type of the seance; false without
// the TCP debugger service or its automatic attach.
bool registerAllTargetTypesWithDebugger(const Guid& seanceId, const WString& debuggerURL);
// The registration's target of the type, else its default target, else a new
// HTTP connection to its default debugger (none when no connection can be
// made). Without the registration raises core::IllegalStateException.
core::ComPtr<debugbase::IDebugTarget> createDebugTarget(std::uint32_t targetType);
// The identification record of an infobase's session; raises
// core::IllegalArgumentException for a null infobase id or an empty name.
debugbase::DebugTargetId makeDebugTargetId(const WString& infoBaseName, const Guid& infoBaseId);
// The session of the context as a registered debug target description.
core::ComPtr<core::IUnknown> describeDebugTarget(host::IInfoBaseContext* context);

// The debug objects of an infobase opened in-process (file mode).
// The debug target types it registers with a TCP debugger: those of
// listAllDebugTargetTypes, in their order, that have a bit of 0x3B5A and are
// none of 16, 256 and 4096 (2, 8, 64, 512, 8192, 2048).
std::vector<std::uint32_t> localInfoBaseDebugTargetTypes();
// Its TCP debug server, made by the TCP debug server service from the object
// of the host's debug object source (which must be set), the connection's
// value (its first operation), the pair of debug server components and the
// ports range of debugcfg.xml. Without the source raises
// core::IllegalStateException, without the service
// debugbase::ErrorViewInfoLoaderException 2.
core::ComPtr<core::IUnknown> createLocalInfoBaseDebugServer(const std::function<core::IUnknown*()>& hostObjectSource,
                                                            const Guid& connectionValue);
// Registers the infobase with the TCP debugger at the address for its
// target types; nothing when the platform cannot register it.
void registerLocalInfoBaseWithDebugger(const Guid& connectionValue, const WString& debuggerAddress);
// Hands the debugger's address to the HTTP debug server, when there is one.
void setLocalInfoBaseHttpDebugger(const WString& debuggerAddress);

// Prepares the context's session for debugging with the settings, loading
// the debug components unless `componentsLoaded` says they are. The session
// must be allowed debugging (DebuggerPontrelServerException 8); missing debug
// services raise debugbase::ErrorViewInfoLoaderException 2, HTTP debugging
// without a debugger URL code 4, failures of the debugger or the relay code
// 1. For TCP debugging `debugServer` receives the session's debug server.
void prepareSeanceDebugging(core::ComPtr<core::IUnknown>& debugServer, host::IInfoBaseContext* context,
                            const SeanceDebugSettings& settings, bool announce, bool applicationCall,
                            bool& componentsLoaded);
// The preparation for components already in the process: nothing is loaded
// but the client debug component when the session is announced (failing:
// ErrorViewInfoLoaderException 3); the same permission applies.
void prepareSeanceDebuggingLite(host::IInfoBaseContext* context, const SeanceDebugSettings& settings, bool announce,
                                bool& componentsLoaded);

}  // namespace zorvcore
