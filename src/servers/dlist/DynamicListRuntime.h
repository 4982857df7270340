// What the dynamic-list commands reach of the application runtime: the
// dynamic-list service, made anew for each use, and the dynamic-list serializer.
#pragma once
#include "core/Component.h"
#include "host/DynamicLists.h"
#include "host/Http.h"
#include "host/RequestServices.h"

namespace zorvcore {

// A new service of the current process; null without a process or when the
// class cannot be made.
core::ComPtr<host::IDynamicListService> getDynamicListService();
// The same for a command that cannot do without it: PontrelException 500
// with the reason when there is none.
core::ComPtr<host::IDynamicListService> requireDynamicListService(host::IHttpRequest* request);
// The serializer the call serializers keep (borrowed while they are held);
// an internal failure when they have none.
host::IDynamicListSerializer* dynamicListSerializer(host::ICallSerializers& serializers);

}  // namespace zorvcore
