/*
 * Reads zone, credentials and other values out of an HTTP request by trying several sources in a
 * fixed order, where an earlier source hides the later ones.
 */
#include "answers/RequestValues.h"

#include "core/Params.h"
#include "host/ExtensionHeaders.h"
#include "module/ModuleSettings.h"
#include "module/ZorvModule.h"

namespace zorvcore {

WString getZoneInfo(host::IHttpRequest* request, const WString& givenZone) {
    WString value;
    if (request->getHeader(host::headers::kZoneInfo, value) && !value.empty()) return value;
    if (!givenZone.empty()) return givenZone;
    // Presence decides here, not content: an empty "z" ends the search with an empty zone, and the
    // connect string is not looked at.
    if (request->getQueryParameters().get(u"z", value)) return core::url_decode(value);
    if (request->getHeader(host::headers::kConnectString, value) && !value.empty()) {
        WString zone;
        if (core::ParamsWString(value).get(u"Zn", zone)) return zone;
    }
    return {};
}

bool queryParameter(host::IHttpRequest* request, std::u16string_view name, WString& value) {
    WString raw;
    if (!request->getQueryParameters().get(name, raw)) return false;
    value = core::url_decode(raw);
    return true;
}

WString getSafeSessionHeader(host::IHttpRequest* request) {
    WString value;
    request->getHeader(host::headers::kSafeSession, value);
    return value;
}

void getRequestCredentials(host::IHttpRequest* request, WString& user, WString& password, core::Guid& ansSessionId) {
    user = request->getUser();
    password = request->getPassword();
    // A user in the request itself skips this block, so ansSessionId then keeps the value the
    // caller gave it.
    if (user.empty()) {
        WString connectString;
        if (request->getHeader(host::headers::kConnectString, connectString)) {
            core::ParamsWString params(connectString);
            // "Pwd" counts only beside a "Usr"; without one, the request's own password stays.
            if (params.get(u"Usr", user)) params.get(u"Pwd", password);
        }
        core::NString ansSession;
        if (request->getHeaderNarrow("ans-session", ansSession)) core::from_string(std::string_view(ansSession), ansSessionId);
    }
    if (user.isBlank() && password.isBlank()) password = moduleSettings().osAuthenticationPassword;
}

const WString& getPlatformVersionString() {
    static const WString version = WString::fromUtf8(kModuleVersion);
    return version;
}

}  // namespace zorvcore
