// The application information answer of a login: the record the root
// serializer writes, the locale formats of a web client and the
// process-wide browser-text caches they are filled from.
#pragma once
#include <cstdint>

#include "host/ApplicationInfo.h"
#include "module/ComponentGlue.h"
#include "session/LoginData.h"
#include "zorv/Request.h"

namespace zorvcore {

// The application information of the logged-in session as the answer's body.
void writeApplicationInfo(zorv::IRequestContext* context, const LoginData& data);

using ApplicationInfoRecord = host::ApplicationInfoRecord;
using LocaleFormats = host::LocaleFormats;
using BrowserTextCache = host::BrowserTextCache;

// The browser-text cache of a kind (0 to 3). The four caches live from module
// start to module unload; the add-in resolver fills them, the answer only reads them.
BrowserTextCache& browserTextCache(std::int32_t kind);
// The text stored under the key (compared exactly); empty when the key is
// absent. Holds the cache's lock shared while it looks.
WString lookupCachedString(BrowserTextCache& cache, const WString& key);
// The debug record of a login whose "_user_" cookie names another user than the seance's.
void logUserReplaced(const WString& firstUserName, const WString& secondUserName);

// The client kinds of ApplicationInfoRecord::allowedClientKinds.
enum ClientKindBit : std::uint32_t {
    kThickClientBit = 0x01,
    kThinClientBit = 0x02,
    kWebClientBit = 0x04,
    kOleClientBit = 0x08,
    kFurtherClientBit = 0x10,
    kMobileClientBit = 0x20,
    kAnalyticsClientBit = 0x40,
};

}  // namespace zorvcore
