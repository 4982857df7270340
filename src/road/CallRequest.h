// What the road reads of the host's request object of a call.
#pragma once
#include <cstdint>

#include "core/Component.h"
#include "host/Http.h"

namespace zorvcore {

// The request as IHttpRequest; core::IllegalArgumentException when it offers none.
core::ComPtr<host::IHttpRequest> requireHttpRequest(core::IUnknown* request);
// The synchronisation id the request carries; -1 when none.
std::int32_t readRequestSyncId(host::IHttpRequest* request);

}  // namespace zorvcore
