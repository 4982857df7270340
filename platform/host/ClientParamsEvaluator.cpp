// The client-parameters value of a new seance: flags for the query
// parameters that change how a client is served (kClientParam...).
#include "PlatformServices.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

class ClientParamsEvaluator final : public core::Counted<IClientParamsEvaluator> {
public:
    std::uint32_t evaluate(const core::ParamMap& queryParameters) override {
        std::uint32_t value = 0;
        if (queryParameters.has(u"debug")) value |= kClientParamDebug;
        if (queryParameters.has(u"lowClientConnectionSpeed")) value |= kClientParamLowConnectionSpeed;
        return value;
    }
};

}  // namespace

core::Result createClientParamsEvaluator(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<ClientParamsEvaluator>(outer, iid, out);
}

}  // namespace host
