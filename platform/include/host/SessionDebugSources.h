// What the start of a debugged session asks of the debug target
// registration, the runtime environment and the infobase context beyond
// their own interfaces; each object answers the interface beside it.
#pragma once
#include <cstdint>

#include "core/Component.h"
#include "core/Strings.h"

namespace host {

// Answered by the debug target registration: whether the server's debugging
// is configured, and its protocol (debugbase::kRegistrationModeTCP 0 or
// kRegistrationModeHTTP 1; note that these number the protocols otherwise
// than SeanceDebugSettings::debugMode).
struct IDebugProtocolSource : core::IUnknown {
    static constexpr core::Guid iid = core::guid("D535B4CD-82E0-40B1-91D8-F23C80235C3D");
    virtual bool getDebugProtocol(std::uint32_t& protocol) = 0;
};

// Answered by the runtime environment: whether the process's sessions are
// debugged by the light preparation (components already in the process).
struct ILiteDebuggingSource : core::IUnknown {
    static constexpr core::Guid iid = core::guid("D76096DF-991D-4A40-BC64-9C3BC17621A5");
    virtual bool isLiteDebugging() = 0;
};

// Answered by the infobase context: the debugger address of its seance
// (empty when it has none).
struct ISeanceDebuggerAddress : core::IUnknown {
    static constexpr core::Guid iid = core::guid("010405F1-A917-42C0-8018-A3A678513F7D");
    virtual void getDebuggerUrl(core::WString& url) = 0;
};

}  // namespace host
