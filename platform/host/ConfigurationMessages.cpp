// Texts of the configuration manager's failures, by code.
#include "PlatformServices.h"
#include "coreqx/Counted.h"
#include "host/RequestServices.h"

namespace host {

namespace {

// Builds a message from a code in two steps, a lookup by a key ending in the decimal code, then a
// generic text, so the result is never empty.
class ConfigurationMessages final : public core::Counted<IConfigurationMessages> {
public:
    WString getMessageText(std::int32_t code, const WString& argument) override {
        WString text = platformText("IDS_CONFIGURATION_MESSAGE_" + std::to_string(code));
        // When the lookup for code 7 comes back empty, argument "x" gives "Configuration failure
        // 7: x".
        if (text.empty()) text = u"Configuration failure " + core::toWString(code);
        return argument.empty() ? text : text + u": " + argument;
    }
};

}  // namespace

core::Result createConfigurationMessages(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<ConfigurationMessages>(outer, iid, out);
}

}  // namespace host
