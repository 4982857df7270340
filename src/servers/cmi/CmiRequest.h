// What the commands of the command-interface server share: the infobase's
// command-interface object and the command-interface serializer of a
// request, the useFO flag, the configuration's interface variant and the
// cache policies of the answers.
#pragma once
#include <cstdint>

#include "answers/ResponsePreparation.h"
#include "host/CommandInterface.h"
#include "host/RequestServices.h"
#include "zorv/Request.h"

namespace zorvcore {

class CmiRequest {
public:
    // Answers that depend only on the configuration and the user (257), lists of them (1025).
    static const ResponseCachePolicy& immutablePolicy();
    static const ResponseCachePolicy& immutableListPolicy();
    // Answers validated by entity tag (265, age 0) and answers never kept (48).
    static const ResponseCachePolicy& revalidatePolicy();
    static const ResponseCachePolicy& noStorePolicy();

    // The infobase's command-interface object; null when it has none.
    static core::ComPtr<host::ICommandInterface> commandInterface(host::IInfoBaseContext* infoBase);
    // The command-interface serializer of the request; an internal failure when the runtime has none.
    static core::ComPtr<host::ICmiSerializer> cmiSerializer(host::ICallSerializers& serializers);

    // `useFO`: exactly "1" sets the flag, exactly "0" clears it, anything
    // else (or absent) leaves it; false only for a value that is neither.
    static bool readUseFOParameter(const core::ParamMap& query, bool& flag);
    // The flag as the commands read it: set unless `useFO` is "0".
    static bool useFO(host::IHttpRequest* request);

    // The configuration's interface variant code (0 when the platform tells none).
    static std::int32_t interfaceVariant();
};

}  // namespace zorvcore
