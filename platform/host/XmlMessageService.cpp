// The XML component's message service: texts of XML error codes.
#include <string>

#include "PlatformServices.h"
#include "components/Xml.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

// Bundle key of a code: IDS_XML_ERROR_MINUS_6 for -6, IDS_XML_ERROR_3 for 3.
std::string codeKey(std::int32_t code) {
    if (code < 0) return "IDS_XML_ERROR_MINUS_" + std::to_string(-static_cast<std::int64_t>(code));
    return "IDS_XML_ERROR_" + std::to_string(code);
}

class XmlMessageService final : public core::Counted<xml2::IXmlMessageService> {
public:
    WString formatMessage(std::int32_t code, const WString& text) override { return formatXmlMessage(code, text); }
};

}  // namespace

// "XML error -6: value conversion failed", then ": " and the text when there is one.
WString formatXmlMessage(std::int32_t code, const WString& text) {
    WString message = substitute(platformText("IDS_XML_ERROR", u"XML error %s"),
                                 {core::toWString(static_cast<std::int64_t>(code))});
    const WString meaning = platformText(codeKey(code));
    if (!meaning.empty()) message += u": " + meaning;
    if (!text.empty()) message += u": " + text;
    return message;
}

core::Result createXmlMessageService(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<XmlMessageService>(outer, iid, out);
}

}  // namespace host
