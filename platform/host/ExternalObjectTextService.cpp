// The texts of the external-object failures: a refused connection (kind 1)
// is worded by the platform bundle around its message; any other kind is
// the message itself.
#include "ExternalObjectServices.h"
#include "PlatformServices.h"

namespace host {

namespace {

class ExternalObjectTextService final : public core::Counted<IExternalObjectTextService> {
public:
    WString text(std::int32_t kind, const WString& message) override {
        if (kind != kExternalObjectNotConnected) return message;
        return substitute(
            platformText("IDS_EXTERNAL_OBJECT_NOT_CONNECTED", u"The external object cannot be connected: %s"),
            {message});
    }
};

}  // namespace

core::Result createExternalObjectTextService(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<ExternalObjectTextService>(outer, iid, out);
}

}  // namespace host
