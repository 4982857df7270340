// What the road reads of the host's request object of a call.
#pragma once
#include <cstdint>

#include "core/Component.h"
#include "host/Http.h"

namespace zorvcore {

// The request as IHttpRequest; core::IllegalArgumentException when it offers none.
core::ComPtr<host::IHttpRequest> requireHttpRequest(core::IUnknown* request);
// The synchronisation id the request carries; -1 when none. A header that
// is no plain decimal of the signed 32-bit range is a client's mistake:
// PontrelException 400 when `refuseMalformed`, -1 otherwise.
std::int32_t readRequestSyncId(host::IHttpRequest* request, bool refuseMalformed = false);

}  // namespace zorvcore
