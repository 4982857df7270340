// The connect-string builder: sets one parameter of a connect string and
// writes the string again with every value quoted, so that a value can never
// end its piece early and add parameters of its own.
#include "PlatformServices.h"
#include "core/Params.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

class ConnectStringBuilder final : public core::Counted<IConnectStringBuilder> {
public:
    void setParameter(const WString& name, const WString& value, WString& target) override {
        core::ParamsWString parameters(target);
        parameters.set(name, value);
        target = parameters.toString();
    }
};

}  // namespace

ComPtr<IConnectStringBuilder> createConnectStringBuilder() {
    return core::makeObject<ConnectStringBuilder, IConnectStringBuilder>();
}

}  // namespace host
