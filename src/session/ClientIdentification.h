// Who the client of a new seance is: its network address, its client number
// and the seance a login opens for it; the download addresses of the client
// distributions it is handed, and the operating-system authentication its
// connection may have pending. The form login and the login command share
// these pieces.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "core/Component.h"
#include "core/Strings.h"
#include "debug/SeanceDebugSettings.h"
#include "host/Http.h"
#include "host/InfoBase.h"
#include "host/Login.h"

namespace zorvcore {

using core::WString;
using SeanceRequest = host::SeanceRequest;
using WStringPair = host::WStringPair;
using SeanceIdentity = host::SeanceIdentity;

// The client's network address: the whole X-Forwarded-For value when the
// front passed one, else the peer of the current connection (an IPv6 host
// without brackets and zone); empty when the platform knows no peer.
WString getClientAddress(host::IHttpRequest* request);
// The client number of a new seance: a web client (one of the names, any
// letter case) without a number of its own gets a fresh one.
std::uint64_t applyClientNumberRule(std::uint64_t number, const WString& applicationName,
                                    std::initializer_list<std::u16string_view> webClientNames);
// Opens the new seance of a login on the context with the prepared client
// record: the thread's language, the locale code of "vl", the application
// name of the record, else of the request, else the web client's.
void startLoginSeance(host::IInfoBaseContext* context, host::IHttpRequest* request, const SeanceRequest& prepared,
                      const SeanceDebugSettings* debugSettings);
// The download addresses of the client distributions for a client version:
// the headers of the front, else the publication's settings; the Windows
// 32-bit address alone for clients below 8.3.9.1024.
WString getDistributiveLocations(host::IHttpRequest* request, const WString& clientVersion);
// The operating-system authentication that waits on the current connection
// for the client's next step (its named object "SSPI_Require"); null when none.
core::ComPtr<host::ISspiPendingLogin> pendingOsAuthentication();

}  // namespace zorvcore
