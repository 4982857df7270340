// The values that the web-server extension puts into requests: the data
// zone, the safe-session text, the credentials, and the platform's version;
// and a query parameter's decoded value.
#pragma once
#include <string_view>

#include "core/Guid.h"
#include "core/Strings.h"
#include "host/Http.h"

namespace zorvcore {

using core::WString;

// The data zone of the request: header, given value, query parameter "z",
// then the connect string's "Zn".
WString getZoneInfo(host::IHttpRequest* request, const WString& givenZone);
WString getSafeSessionHeader(host::IHttpRequest* request);
// The request's credentials; without a user of its own, those of the
// connect string and the analytics session. Neither user nor password: the
// operating-system authentication password of the module settings.
void getRequestCredentials(host::IHttpRequest* request, WString& user, WString& password, core::Guid& ansSessionId);
// The platform's build version text.
const WString& getPlatformVersionString();
// A query parameter's value, decoded (the request keeps it as it stands in
// the URL); false when the request lacks the parameter.
bool queryParameter(host::IHttpRequest* request, std::u16string_view name, WString& value);

}  // namespace zorvcore
