// The request headers that the web-server extension adds from its
// publication (a client's own headers of these names never pass the front).
#pragma once

namespace host::headers {

inline constexpr const char* kConnectString = "Ovra-ConnectString";
inline constexpr const char* kBaseLocation = "Ovra-BaseLocation";
inline constexpr const char* kApplicationName = "Ovra-ApplicationName";
inline constexpr const char* kZoneInfo = "Ovra-ZoneInfo";
inline constexpr const char* kSafeSession = "Ovra-SafeSession";
inline constexpr const char* kServicesReuseSeances = "Ovra-servicesReuseSeances";
inline constexpr const char* kServerUserName = "Ovra-serverUserName";
inline constexpr const char* kDebuggerUrl = "Ovra-debuggerURL";
inline constexpr const char* kDebugProtocol = "Ovra-debugProtocol";
inline constexpr const char* kOpenIdProviderEndpoint = "Ovra-openIDProviderEndpoint";
inline constexpr const char* kOpenIdConnectLoginMode = "Ovra-openIDConnectLoginMode";

}  // namespace host::headers
