/*
 * Asks one negotiator for an encoding and a second, new one whether the user agent takes it; a
 * refusal turns the choice into none. With an empty user agent, or no second object, the first
 * choice stands.
 */
#include "answers/ResponseCompression.h"

#include "host/Services.h"

namespace zorvcore {

std::uint32_t negotiateResponseCompression(std::uint64_t acceptedEncodings, const core::WString& userAgent) {
    auto negotiator = core::createObject<host::ICompressionNegotiator>(host::ICompressionNegotiator::clsid);
    if (!negotiator) return host::kEncodingNone;
    std::uint32_t encoding = negotiator->negotiateEncoding(acceptedEncodings);
    negotiator.reset();
    if (!userAgent.empty()) {
        auto agentCheck = core::createObject<host::ICompressionNegotiator>(host::ICompressionNegotiator::clsid);
        if (agentCheck && !agentCheck->acceptsEncoding(userAgent, encoding)) encoding = host::kEncodingNone;
    }
    return encoding;
}

}  // namespace zorvcore
