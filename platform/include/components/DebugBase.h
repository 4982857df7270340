// The platform's debug components as session debugging reaches them: the
// debug-base component's exception and texts, the exceptions of the debugger
// and of the debug-event relay, the registration of debug targets, the TCP
// and HTTP debug services, and the interfaces an infobase context or its
// attachment host may answer for debugging.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/Component.h"
#include "core/Exception.h"
#include "core/ResourceBundle.h"
#include "core/Url.h"
#include "host/InfoBase.h"

namespace debugbase {

using core::ComPtr;
using core::Guid;
using core::WString;

// Module name of the debug-base component; its texts are the bundle
// DebugBaseComponent.bundle.
inline constexpr const char* kDebugBaseModuleName = "DebugBaseComponent";
inline constexpr const char* kDebugServiceNotFoundKey = "IDS_EDEBUGSERVICENOTFOUND";
inline constexpr const char* kDebugServerNotSpecifiedKey = "IDS_DUBEGSERVERNOTSPECIFIED";

// A text of the debug-base component's bundle; empty when the key is missing.
inline WString loadDebugBaseText(std::string_view key) {
    return core::component_bundle(kDebugBaseModuleName).loadString(key);
}

// The failure of the debug-base component.
class ErrorViewInfoLoaderException : public core::Exception {
public:
    static constexpr Guid kKind = core::guid("2F573D99-2C35-4232-8ACC-D1CDC23BF7B3");

    // Codes that session debugging raises.
    enum Code : std::uint32_t {
        kDebuggerFailure = 1,       // the cause's description
        kServiceNotFound = 2,       // IDS_EDEBUGSERVICENOTFOUND
        kClientComponentFailure = 3,  // the cause's description
        kServerNotSpecified = 4,    // IDS_DUBEGSERVERNOTSPECIFIED
    };

    ErrorViewInfoLoaderException(std::uint32_t code, const WString& message)
        : core::Exception(kKind, message), code_(code) {}
    // The message is the cause's description (empty without a cause); the
    // cause becomes the inner exception.
    ErrorViewInfoLoaderException(std::uint32_t code, const ComPtr<core::IExceptionObject>& cause)
        : core::Exception(kKind, cause ? cause->exception().description() : WString(), cause), code_(code) {}

    std::uint32_t code() const { return code_; }
    core::Exception* clone() const override { return new ErrorViewInfoLoaderException(*this); }
    [[noreturn]] void raise() const override { throw *this; }

private:
    std::uint32_t code_;
};

// A failure of the debugger (a debugger connection, a debug target).
class DebuggerException : public core::Exception {
public:
    static constexpr Guid kKind = core::guid("6B0E2F47-93C1-4A58-B7D4-1E8C5A9F3062");
    explicit DebuggerException(const WString& description, const ComPtr<core::IExceptionObject>& inner = nullptr)
        : core::Exception(kKind, description, inner) {}
    core::Exception* clone() const override { return new DebuggerException(*this); }
    [[noreturn]] void raise() const override { throw *this; }
};

// A failure of the relay of debug commands and events.
class DebugCommandsRelayException : public core::Exception {
public:
    static constexpr Guid kKind = core::guid("C47A1D93-58E2-4F06-A1B9-3D7E6C0F2894");
    explicit DebugCommandsRelayException(const WString& description,
                                         const ComPtr<core::IExceptionObject>& inner = nullptr)
        : core::Exception(kKind, description, inner) {}
    core::Exception* clone() const override { return new DebugCommandsRelayException(*this); }
    [[noreturn]] void raise() const override { throw *this; }
};

// Protocol modes of the debug target registration.
inline constexpr std::uint32_t kRegistrationModeTCP = 0;
inline constexpr std::uint32_t kRegistrationModeHTTP = 1;

// How a session describes itself to the debugger.
struct DebugTargetId {
    WString infoBaseName;
    Guid infoBaseId;
    std::uint32_t infoBaseKind = 0;  // 1 server infobase, 2 file infobase
    host::VersionStamp metadataStamp{};  // the infobase's version stamp (three 64-bit words)
    Guid seanceId;
    std::uint32_t seanceNumber = 0;
    WString sessionText;
    WString computerName;
    std::uint32_t tcpRegistration = 0;  // what the TCP debugger service answered when the record was registered
    std::uint32_t targetType = 0;
};

// A debug target: a debugger connection, or a target the registration keeps.
struct IDebugTarget : core::IUnknown {
    static constexpr Guid iid = core::guid("79A7B3CD-6969-4417-ABB1-759E898F114D");
};

// The registration of debuggers for debug target types (a process service).
struct IDebugTargetRegistration : core::IUnknown {
    static constexpr Guid iid = core::guid("802AC081-B4AF-48B9-9D60-1D344A9270E5");
    virtual void setMode(std::uint32_t mode) = 0;
    // The protocol mode; false when the registration cannot tell.
    virtual bool getMode(std::uint32_t& mode) = 0;
    virtual void registerDebugger(IDebugTarget* connection, std::uint32_t targetTypeMask, bool flag) = 0;
    // The target registered for a type; null when none.
    virtual ComPtr<IDebugTarget> getTarget(std::uint32_t targetType) = 0;
    virtual ComPtr<IDebugTarget> getDefaultTarget() = 0;
    // The URL of the default debugger; false when there is none.
    virtual bool getDefaultDebuggerURL(WString& url) = 0;
    // The process the registration serves ends.
    virtual void shutdown() {}
};

// The debug service of the process (a process service).
struct IDebugService : core::IUnknown {
    static constexpr Guid iid = core::guid("F28CCECF-A232-47BB-B0C6-0E75CF2D3F25");
    // The process the service serves ends.
    virtual void shutdown() = 0;
};

// Registers a local infobase with the TCP debugger (class
// {ECF8C570-1845-4B32-ACD7-0EFC3CCD749C}): the value that identifies its
// connection, the debug target types it serves and the debugger's address.
struct IInfoBaseDebugRegistration : core::IUnknown {
    static constexpr Guid iid = core::guid("8119D850-0185-490A-9D2A-E532DAFD1255");
    static constexpr Guid clsid = core::guid("ECF8C570-1845-4B32-ACD7-0EFC3CCD749C");
    virtual void registerInfoBase(const Guid& connectionValue, const std::vector<std::uint32_t>& targetTypes,
                                  const WString& debuggerAddress) = 0;
};

// The HTTP debug server a local infobase's sessions are debugged through (a
// process service): it is given the debugger's address.
struct IHttpDebugServerService : core::IUnknown {
    static constexpr Guid iid = core::guid("E9E866A9-D428-49EB-B6BE-41897FDF3876");
    virtual void setDebuggerURL(const core::URL& url) = 0;
};

// Makes debugger connections (class {7BEBF31D-A419-4B74-9D2A-5F831B8CEE27}).
struct IDebuggerConnectionFactory : core::IUnknown {
    static constexpr Guid iid = core::guid("892D1090-9466-41C8-A5EB-5FCA66ED9898");
    static constexpr Guid clsid = core::guid("7BEBF31D-A419-4B74-9D2A-5F831B8CEE27");
    // A connection to the debugger the settings name; null when none can be made.
    virtual ComPtr<IDebugTarget> createConnection(const host::SeanceDebugSettings& settings) = 0;
};

// Attaches the targets of a seance to a debugger at once (reached through
// IDefaultDebuggerServiceTCP::getAutoAttach only).
struct IDebugAutoAttach : core::IUnknown {
    virtual void attachAll(const Guid& seanceId, const std::vector<std::uint32_t>& targetTypes,
                           const WString& debuggerURL) = 0;
};

// The debugger service of TCP debugging (a process service).
struct IDefaultDebuggerServiceTCP : core::IUnknown {
    static constexpr Guid iid = core::guid("05EE4677-9327-45EE-ACB5-DDBEE5E25E76");
    // Null when the service does not attach automatically.
    virtual ComPtr<IDebugAutoAttach> getAutoAttach() = 0;
    virtual std::uint32_t registerTarget(const DebugTargetId& target) = 0;
    virtual WString getInfoBaseText(const DebugTargetId& target) = 0;
};

// The debug service of HTTP debugging (a process service).
struct IDebugHttpService : core::IUnknown {
    static constexpr Guid iid = core::guid("C5F5A203-DA5A-4EB9-944D-7ED377DBEE2A");
    virtual void initialize(core::RODE_Process* process) = 0;
};

// Makes the TCP debug server of a session (a process service).
struct ITCPDebugServerService : core::IUnknown {
    static constexpr Guid iid = core::guid("36350BA0-E53B-471B-B475-55D1A8E90140");
    virtual ComPtr<core::IUnknown> createDebugServer(core::IUnknown* callable, const Guid& infoBaseId,
                                                     const std::vector<const char*>& componentNames,
                                                     const WString& portsRangeAttribute) = 0;
};

// Describes a registered debug target (class {5CB42C14-BC1F-43C3-8A02-86F3D11BF327}).
struct IDebugTargetDescriptor : core::IUnknown {
    static constexpr Guid iid = core::guid("ACC7DEC2-8602-450A-9A21-BC97A545EF80");
    static constexpr Guid clsid = core::guid("5CB42C14-BC1F-43C3-8A02-86F3D11BF327");
    virtual void describe(ComPtr<core::IUnknown>& result, const Guid& targetId, const DebugTargetId& target,
                          const WString& infoBaseText) = 0;
};

// Attaches a session to a debugger (answered by the infobase context's
// debug attachment host).
struct IDebugAttachment : core::IUnknown {
    static constexpr Guid iid = core::guid("84748432-B747-4CB4-B9FE-0217E2E3E414");
    // Mode 1 (TCP) without a target, mode 2 (HTTP) with one.
    virtual void attachDebugger(std::uint32_t mode, IDebugTarget* target) = 0;
};

// Keeps the debug settings of infobases (a process service).
struct IDebugSettingsService : core::IUnknown {
    static constexpr Guid iid = core::guid("A9D5353F-5A23-462F-B5E0-6ABE27DB62E1");
    virtual void setDebugSettings(const WString& infoBaseText, const host::SeanceDebugSettings& settings) = 0;
};

// Makes the value a seance's settings storage keeps for its debug settings
// (class {7765D8EE-E2C6-4F6F-8009-988987727F6D}).
struct IDebugSettingsValueFactory : core::IUnknown {
    static constexpr Guid iid = core::guid("CD919CCA-5EF1-4711-BDCD-7C7599C22A85");
    static constexpr Guid clsid = core::guid("7765D8EE-E2C6-4F6F-8009-988987727F6D");
    virtual ComPtr<core::IUnknown> create(const host::SeanceDebugSettings& settings) = 0;
};

// What an infobase context may answer for debugging: the callable its TCP
// debug server runs with, and the application's own use of the settings.
// A connection opened in-process is given the callback its host wants to be
// called with for it.
struct IDebugCallableSource : core::IUnknown {
    static constexpr Guid iid = core::guid("23371E45-8753-4582-9CC2-F1B027D702C0");
    virtual ComPtr<core::IUnknown> getCallable() = 0;
    virtual void setConnectionCallback(const std::function<void(core::IUnknown*)>& callback) = 0;
};
struct IDebugSettingsReceiver : core::IUnknown {
    static constexpr Guid iid = core::guid("73D28D64-C417-46EE-95DB-ADD4116419AB");
    virtual void applyDebugSettings(const host::SeanceDebugSettings& settings) = 0;
};

// A range of debug ports, first <= last.
struct DebugPortRange {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    bool operator==(const DebugPortRange&) const = default;
};

// Reads and writes ranges of debug ports, "first:last" (a process service).
struct IDebugPortRangeService : core::IUnknown {
    static constexpr Guid iid = core::guid("E55766E7-D520-4B5F-ACB9-DC8F56A907D6");
    // "a:b" with decimal 1 <= a <= b <= 65535; false (and `range` unchanged) otherwise.
    virtual bool parseRange(const WString& text, DebugPortRange& range) = 0;
    virtual WString formatRange(const DebugPortRange& range) = 0;
};

}  // namespace debugbase
