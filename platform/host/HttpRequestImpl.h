// The host's request object, built by the HTTP front from one exchange.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Streams.h"
#include "host/Http.h"

namespace host {

struct RequestData {
    std::string method;  // "GET", "POST", ...
    std::string target;  // path and query as they stand in the request line
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    ComPtr<core::IRandomAccessStream> body;                   // null without a body
    std::string remoteAddress;
};

// Creates the request object (counted; answers IUnknown and IHttpRequest).
ComPtr<IHttpRequest> createHttpRequest(RequestData data);

// Method code of a method name; kMethodUnknown for others.
std::uint32_t methodCode(std::string_view method);
// Method name of a method code; empty for kMethodUnknown and unknown codes.
std::string_view methodName(std::uint32_t code);
// Header name of a host header id (HeaderId); null for other ids.
const char* headerName(std::uint32_t id);

}  // namespace host
