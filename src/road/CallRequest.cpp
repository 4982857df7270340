/*
 * Reads the request object of a call for the road: its HTTP interface, and the synchronisation id
 * that decides whether the call is ordered.
 */
#include "road/CallRequest.h"

#include "errors/PontrelException.h"
#include "host/Services.h"
#include "module/HostServices.h"
#include "module/ZorvModule.h"

namespace zorvcore {

core::ComPtr<host::IHttpRequest> requireHttpRequest(core::IUnknown* request) {
    auto result = core::query<host::IHttpRequest>(request);
    if (!result) throwIllegalArgument("request offers IHttpRequest");
    return result;
}

std::int32_t readRequestSyncId(host::IHttpRequest* request, bool refuseMalformed) {
    auto* streams = getStreamService();
    // Without the stream service the call counts as unordered, even when `refuseMalformed` is set.
    if (!streams) return -1;
    bool malformed = false;
    const std::int32_t syncId = streams->getRequestSyncId(request, malformed);
    if (malformed && refuseMalformed) throw PontrelException(PontrelException::kBadRequest, request);
    return syncId;
}

}  // namespace zorvcore
