// The host's services that the servers reach, one getter each over the
// current process; each gives a borrowed pointer, null when the process has
// no such service (the caller answers with its own failure).
#pragma once
#include "core/Component.h"
#include "host/Application.h"
#include "host/Login.h"
#include "host/Registry.h"
#include "host/RequestServices.h"
#include "host/Services.h"

namespace zorvcore {

inline host::IResourceRegistry* getResourceRegistry() { return core::queryService<host::IResourceRegistry>(); }
inline host::IStreamService* getStreamService() { return core::queryService<host::IStreamService>(); }
inline host::IProcessContextService* getProcessContextService() {
    return core::queryService<host::IProcessContextService>();
}
inline host::ITempStorageService* getTempStorageService() { return core::queryService<host::ITempStorageService>(); }
inline host::IUserAgentInfoService* getUserAgentInfoService() {
    return core::queryService<host::IUserAgentInfoService>();
}
inline host::ISecondFactorService* getSecondFactorService() { return core::queryService<host::ISecondFactorService>(); }

}  // namespace zorvcore
