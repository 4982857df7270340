// The runtime environment: message texts by code from the platform bundle.
#include <string>

#include "HostObject.h"
#include "PlatformServices.h"

namespace host {

namespace {

class RuntimeEnvironment final : public HostObject<IRuntimeEnvironment> {
public:
    // The text of IDS_RUNTIME_MESSAGE_<code> with its first "%s" replaced by
    // the argument; "Message <code>" and the argument for an unknown code.
    WString getMessageText(std::int32_t code, const WString& argument) override {
        const WString number = core::toWString(static_cast<std::int64_t>(code));
        const WString text = platformText("IDS_RUNTIME_MESSAGE_" + number.toUtf8());
        if (!text.empty()) return substitute(text, {argument});
        WString fallback = u"Message " + number;
        if (!argument.empty()) fallback += u": " + argument;
        return fallback;
    }
};

}  // namespace

ComPtr<IRuntimeEnvironment> createRuntimeEnvironment() { return makeObject<RuntimeEnvironment, IRuntimeEnvironment>(); }

}  // namespace host
