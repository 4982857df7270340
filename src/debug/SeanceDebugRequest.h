// Debugging requested when a session starts. The web-server extension asks
// for it with headers, a client with query parameters:
//   Ovra-debugProtocol / "dbgmode"   the protocol, 0 none, 1 TCP, 2 HTTP
//   Ovra-debuggerURL / "debuggerURL" the debugger's address
//   "attach"                         attach the session to the debugger at once
//   "debug"                          the client asks for a debugged session
// A header wins over its query parameter; without either, the seance's own
// debugger address is used. A query value is decoded once where it is read.
//
// A new seance is opened with the descriptor of getDebugProtocolDescriptor,
// which only validates the request. Nothing is registered with the debugger
// before the user is authenticated: the login calls registerRequestedDebugger
// after the credentials succeeded, and it registers only when the infobase
// lets that user's session be debugged. buildSeanceDebugSettings, also after
// authentication, prepares the session for debugging (the preparation asks
// for the same permission) or stores the settings of a session without it.
#pragma once
#include <cstdint>

#include "core/Component.h"
#include "core/Params.h"
#include "debug/SeanceDebugSettings.h"
#include "host/ExtensionHeaders.h"
#include "host/Http.h"
#include "host/InfoBase.h"
#include "host/SessionDebugSources.h"

namespace zorvcore {

using core::WString;


// The header's address; empty without the header.
WString getDebuggerUrlHeader(host::IHttpRequest* request);
// The "debuggerURL" parameter; empty without it.
WString getDebuggerUrlParam(const core::ParamMap& parameters);
// "attach" is present, whatever its value.
bool getAttachParam(const core::ParamMap& parameters);
// The text of a protocol conflict, naming the server's protocol and then the
// requested one (debug modes: 0 "off", 1 "tcp", 2 "http", else "unknown").
WString debugProtocolName(std::uint32_t serverMode, std::uint32_t requestedMode);

// The debug settings a new seance is opened with: HTTP, the debugger address
// and the attach flag. False (and `settings` unchanged) without the debug
// target registration, without a debugger address, or when the server's
// debugging is not configured. A requested protocol that the configured
// server does not serve raises PontrelException -12 with the conflict text;
// a value outside 0 to 2 raises -12 with "IDS_DESCRIPTORDEBUGPROTOCOLERROR".
// Registers nothing.
bool getDebugProtocolDescriptor(host::IInfoBaseContext* context, host::IHttpRequest* request,
                                const core::ParamMap& parameters, SeanceDebugSettings& settings);

// Registers the debugger of a descriptor for the session's target types: all
// of them, and the announced type when the seance is the web client's (its
// application name "WebClient", any letter case). To be called once the
// user is authenticated. Does nothing (false) unless the context allows
// debugging, the descriptor names a debugger, and the server debugs over HTTP.
bool registerRequestedDebugger(host::IInfoBaseContext* context, const SeanceDebugSettings& descriptor);

// After authentication: with "debug", prepares the session for debugging in
// the mode "dbgmode" names (a full process without a mode: PontrelException
// 400 "IDS_DBG_PROTOCOL_NOT_SPICIFIED"; a light one takes the mode of the
// configured registration); without it, stores the default settings
// (debugging off). In a light process the registration must be configured
// (else core::IllegalStateException) and serve the requested protocol (else
// PontrelException 400 "IDS_DBG_PROTOCOL_DIFF_WITH_SERVER"). `announce`: the
// session is announced to the debugger (the client's application right is
// that of the web client). `debugServer` receives the session's TCP debug
// server when the full preparation makes one.
void buildSeanceDebugSettings(core::ComPtr<core::IUnknown>& debugServer, host::IHttpRequest* request,
                              host::IInfoBaseContext* context, const core::ParamMap& parameters, bool announce);

}  // namespace zorvcore
