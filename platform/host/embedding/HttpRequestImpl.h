// The host's request object, built by the HTTP front from one exchange.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Streams.h"
#include "host/Http.h"
#include "host/RequestServices.h"

namespace host {

struct RequestData {
    std::string method;  // "GET", "POST", ...
    std::string target;  // path and query as they stand in the request line
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    ComPtr<core::IRandomAccessStream> body;                   // null without a body
    std::string remoteAddress;
};

// Creates the request object (counted; answers IUnknown, IHttpRequest and IHostRequest).
ComPtr<IHttpRequest> createHttpRequest(RequestData data);

// What the library told a request object of createHttpRequest (for the
// front and tests); false for foreign objects.
struct HostRequestState {
    bool callFinished = false;
    bool hasProcessContext = false;  // a service is held (until the call is finished)
};
bool hostRequestState(core::IUnknown* request, HostRequestState& state);

// The stored form of a request: magic, version, then length-prefixed method,
// target, headers, peer address and body. readRequestData refuses anything
// else (false) and never reads past the end.
void writeRequestData(const RequestData& data, core::IOutputStream* out);
bool readRequestData(core::IRandomAccessStream* in, RequestData& data);

// Method code of a method name; kMethodUnknown for others.
std::uint32_t methodCode(std::string_view method);
// Method name of a method code; empty for kMethodUnknown and unknown codes.
std::string_view methodName(std::uint32_t code);
// Header name of a host header id (HeaderId); null for other ids.
const char* headerName(std::uint32_t id);

}  // namespace host
