/*
 * Creates the dynamic-list service on demand and picks the dynamic-list serializer out of the call
 * serializers, turning a missing one into an error.
 */
#include "servers/dlist/DynamicListRuntime.h"

#include "errors/PontrelException.h"
#include "module/ZorvModule.h"

namespace zorvcore {

core::ComPtr<host::IDynamicListService> getDynamicListService() {
    // Without a current process no creation is attempted.
    if (!core::current_process()) return nullptr;
    return core::createObject<host::IDynamicListService>(host::IDynamicListService::clsid);
}

core::ComPtr<host::IDynamicListService> requireDynamicListService(host::IHttpRequest* request) {
    auto service = getDynamicListService();
    // Covers both causes of a null service, no process and failed creation, with one message
    // loaded from the module's strings.
    if (!service)
        throw PontrelException(PontrelException::kInternalError, request,
                               loadModuleString("IDS_DLIST_SERVICE_UNAVAILABLE"));
    return service;
}

host::IDynamicListSerializer* dynamicListSerializer(host::ICallSerializers& serializers) {
    // The getter's reference goes at once: the call serializers keep theirs.
    auto* serializer = core::query<host::IDynamicListSerializer>(serializers.getDynamicListSerializer().get()).get();
    if (!serializer) throwAssertionFailure("dynamicListSerializer != nullptr");
    return serializer;
}

}  // namespace zorvcore
