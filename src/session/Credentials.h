// The credentials a login brings besides its query: the "cred" parameter and
// the "cred" member of a JSON body (a step of the secured-password exchange).
#pragma once
#include <cstdint>
#include <string_view>

#include "core/Strings.h"
#include "host/Http.h"

namespace zorvcore {

using core::WString;

// The password that asks for operating-system authentication.
inline constexpr std::u16string_view kOsAuthenticationMarker = u"#LKTNHOG#";

// User and password from a "cred" value: Base64 of the UTF-8 text
// "user<separator>password", the separator ':' for clients of the old
// format and U+0008 for the others; false (both untouched) otherwise.
bool parseCredParameter(const WString& cred, bool oldAuthFormat, WString& user, WString& password);
// The first non-empty "cred" member of the request's JSON body; empty when
// there is none or the body is no JSON (reported).
WString readCredFromBody(host::IHttpRequest* request);
// The largest body readCredFromBody reads.
inline constexpr std::uint64_t kCredBodyLimit = 64 * 1024;

}  // namespace zorvcore
