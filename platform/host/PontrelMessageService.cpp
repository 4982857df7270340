// The status-message service: readable texts of failed requests, from the
// HTTP status (or an internal negative code) and the request's method and path.
#include <string>

#include "HttpRequestImpl.h"
#include "PlatformServices.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

// Bundle key of a status: IDS_STATUS_404, IDS_STATUS_MINUS_5, IDS_STATUS_0.
std::string statusKey(std::int32_t status) {
    if (status < 0) return "IDS_STATUS_MINUS_" + std::to_string(-static_cast<std::int64_t>(status));
    return "IDS_STATUS_" + std::to_string(status);
}

// "404 Not Found" for HTTP statuses, the bare text for 0 and internal codes;
// a status without a text of its own gets the generic one.
WString statusText(std::int32_t status) {
    const WString code = core::toWString(static_cast<std::int64_t>(status));
    WString text = platformText(statusKey(status));
    if (text.empty()) {
        const std::string_view key = status > 0 ? "IDS_STATUS_OTHER_HTTP" : "IDS_STATUS_OTHER_INTERNAL";
        return substitute(platformText(key, u"Status %s"), {code});
    }
    if (status > 0) return code + u" " + text;
    return text;
}

void appendPart(WString& text, std::u16string_view part) {
    if (part.empty()) return;
    text += u": ";
    text += part;
}

class PontrelMessageService final : public core::Counted<IPontrelMessageService> {
public:
    WString formatMessage(std::int32_t status, std::uint32_t method, const WString& path,
                          const WString& message) override {
        WString text = statusText(status);
        WString request = WString::fromAscii(methodName(method));
        if (!path.empty()) {
            if (!request.empty()) request += u" ";
            request += path;
        }
        appendPart(text, request);
        appendPart(text, message);
        return text;
    }

    WString formatStatusMessage(std::int32_t status, const WString& message) override {
        WString text = statusText(status);
        appendPart(text, message);
        return text;
    }
};

}  // namespace

core::Result createPontrelMessageService(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<PontrelMessageService>(outer, iid, out);
}

}  // namespace host
