// The host's work at a user's logout: the file infobase keeps nothing per
// user beyond the seance, so the service only records the logout.
#include "PlatformServices.h"
#include "core/Logger.h"
#include "coreqx/Counted.h"
#include "host/RequestServices.h"

namespace host {

namespace {

class LogoutService final : public core::Counted<ILogoutService> {
public:
    void logoutUser(IInfoBaseContext* context) override {
        auto& logger = core::RODE_LoggerBase::get("LogoutService");
        if (!context || !logger.isDebugEnabled()) return;
        const core::LogProperty properties[] = {{core::kRODE_LoggerFuncProp, u"logoutUser"},
                                                {u"seanceId", core::to_string(context->currentSeanceId())}};
        logger.log(core::LogLevel::Debug, properties, 2, nullptr, __LINE__, "LogoutService");
    }
};

}  // namespace

core::Result createLogoutService(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<LogoutService>(outer, iid, out);
}

}  // namespace host
