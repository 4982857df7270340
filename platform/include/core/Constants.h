// Constants of the platform library.
#pragma once

namespace core {

// The path under which the analytics-system proxy is published.
inline constexpr const char16_t* kANSBasePath = u"/analytics";
// The query parameter that names the parent session of an analytics request.
inline constexpr const char16_t* kANSParentSessionParam = u"ans-parent-session";

}  // namespace core
