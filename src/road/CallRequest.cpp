#include "road/CallRequest.h"

#include "host/Services.h"
#include "module/HostServices.h"
#include "module/ZorvModule.h"

namespace zorvcore {

core::ComPtr<host::IHttpRequest> requireHttpRequest(core::IUnknown* request) {
    auto result = core::query<host::IHttpRequest>(request);
    if (!result) throwIllegalArgument("request offers IHttpRequest");
    return result;
}

std::int32_t readRequestSyncId(host::IHttpRequest* request) {
    auto* streams = getStreamService();
    return streams ? streams->getRequestSyncId(request) : -1;
}

}  // namespace zorvcore
