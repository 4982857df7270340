/*
 * Supplies what the commands share: cache policies, typed access to the command interface and its
 * serializer, and the reading of the useFO parameter and the interface variant. It keeps no state
 * of a request; the policies are the only lasting objects.
 */
#include "servers/cmi/CmiRequest.h"

#include "answers/ResponseDocument.h"
#include "host/ApplicationInfo.h"

namespace zorvcore {

// Each policy is a local static, built once on first use even under concurrent calls. The
// reference stays valid afterwards, so callers can pass its address to startAnswer.
const ResponseCachePolicy& CmiRequest::immutablePolicy() {
    static const ResponseCachePolicy policy(host::kCachePolicyKeepForVersion, host::kImmutableMaxAge);
    return policy;
}

const ResponseCachePolicy& CmiRequest::immutableListPolicy() {
    static const ResponseCachePolicy policy(host::kCachePolicyImmutableForVersion, host::kImmutableMaxAge);
    return policy;
}

const ResponseCachePolicy& CmiRequest::revalidatePolicy() {
    static const ResponseCachePolicy policy(host::kCachePolicyKeepByEntityTagForVersion, 0);
    return policy;
}

const ResponseCachePolicy& CmiRequest::noStorePolicy() {
    static const ResponseCachePolicy policy(host::kCachePolicyNoStoreNoCache, 0);
    return policy;
}

core::ComPtr<host::ICommandInterface> CmiRequest::commandInterface(host::IInfoBaseContext* infoBase) {
    return core::query<host::ICommandInterface>(infoBase->getCommandInterface().get());
}

core::ComPtr<host::ICmiSerializer> CmiRequest::cmiSerializer(host::ICallSerializers& serializers) {
    auto serializer = core::query<host::ICmiSerializer>(serializers.getCommandInterfaceSerializer().get());
    // Callers use the result without a null test and rely on this check.
    if (!serializer) throwAssertionFailure("commandInterfaceSerializer != nullptr");
    return serializer;
}

bool CmiRequest::readUseFOParameter(const core::ParamMap& query, bool& flag) {
    WString value;
    // An absent parameter is valid and leaves the caller's default in place.
    if (!query.get(u"useFO", value)) return true;
    if (value == u"1") {
        flag = true;
        return true;
    }
    if (value == u"0") {
        flag = false;
        return true;
    }
    return false;
}

bool CmiRequest::useFO(host::IHttpRequest* request) {
    bool flag = true;
    // The result is dropped on purpose of the default: useFO=2 is rejected by the reader but
    // leaves the flag true, just as an absent parameter does.
    readUseFOParameter(request->getQueryParameters(), flag);
    return flag;
}

std::int32_t CmiRequest::interfaceVariant() {
    auto* properties = core::queryService<host::IConfigurationProperties>();
    return properties ? properties->getInterfaceVariant() : 0;
}

}  // namespace zorvcore
