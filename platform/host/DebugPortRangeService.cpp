// The debug port-range service: ranges of TCP ports written "first:last".
#include <charconv>
#include <string>

#include "DebugSupportServices.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

// A decimal port 1..65535: digits only, no sign, no blanks.
bool parsePort(std::string_view text, std::uint16_t& port) {
    // Five characters are enough for 65535 and keep the number far from overflow. Leading zeros
    // count towards the five: "00080" is port 80, "000080" is refused.
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // Parsing stops at the first character that is no digit, so "80a" yields 80 with the end short
    // of the text and is refused here.
    if (error != std::errc() || end != text.data() + text.size()) return false;
    if (value < 1 || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

class DebugPortRangeService final : public core::Counted<debugbase::IDebugPortRangeService> {
public:
    bool parseRange(const core::WString& text, debugbase::DebugPortRange& range) override {
        const std::string utf8 = text.toUtf8();
        const auto colon = utf8.find(':');
        if (colon == std::string::npos) return false;
        // Both ports are parsed into a local, so the caller's range stays as it was on failure.
        debugbase::DebugPortRange parsed;
        // The split is at the first colon: "1:2:3" leaves "2:3" as the last port, which parsePort
        // refuses. "80:80" passes as a range of one port.
        if (!parsePort(std::string_view(utf8).substr(0, colon), parsed.first) ||
            !parsePort(std::string_view(utf8).substr(colon + 1), parsed.last) || parsed.first > parsed.last)
            return false;
        range = parsed;
        return true;
    }

    // Gives the form parseRange reads, 1560 and 1591 becoming "1560:1591", without checking the
    // order of the ports.
    core::WString formatRange(const debugbase::DebugPortRange& range) override {
        return core::toWString(static_cast<unsigned>(range.first)) + u":" +
               core::toWString(static_cast<unsigned>(range.last));
    }
};

}  // namespace

core::ComPtr<debugbase::IDebugPortRangeService> createDebugPortRangeService() {
    return core::makeObject<DebugPortRangeService, debugbase::IDebugPortRangeService>();
}

void registerDebugSupportServices(HostProcess& process) {
    process.registerService(core::IApplicationProperties::iid, createApplicationProperties().get());
    process.registerService(debugbase::IDebugPortRangeService::iid, createDebugPortRangeService().get());
}

}  // namespace host
