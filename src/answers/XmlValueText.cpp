/*
 * Turns the text of XML values into booleans and numbers, and builds the exceptions that report
 * text or data that cannot be converted.
 */
#include "answers/XmlValueText.h"

namespace zorvcore {

using core::WString;

xml2::XMLException makeXmlConversionException(const WString& text) {
    auto service = core::createObject<xml2::IXmlMessageService>(xml2::IXmlMessageService::clsid);
    // Without the message service the text itself becomes the message, so the exception can still
    // be built.
    WString message = service ? service->formatMessage(xml2::kXmlConversionFailed, text) : text;
    return xml2::XMLException(xml2::kXmlConversionFailed, message, -1, -1);
}

bool parseBooleanText(const WString& text) {
    // A digit counts only when it is the whole text: "1" is true, while "10" goes on to the word
    // comparisons and throws.
    if (text.size() == 1) {
        if (text[0] == u'1') return true;
        if (text[0] == u'0') return false;
    }
    if (text.equalsNoCase(u"true")) return true;
    if (text.equalsNoCase(u"false")) return false;
    throw makeXmlConversionException({});
}

core::Numeric parseNumeric(const WString& text) {
    std::size_t consumed = 0;
    core::Numeric value = core::Numeric::fromString(text, &consumed);
    if (consumed == 0) throw makeXmlConversionException({});
    return value;
}

kebo::KeboException makeKeboReadException(xml2::IXmlReader* reader, std::int32_t position,
                                          const core::ComPtr<core::IExceptionObject>& cause) {
    constexpr std::int32_t kReadFailed = 11;
    WString message;
    auto service = core::createObject<kebo::IKeboMessageService>(kebo::IKeboMessageService::clsid);
    // Without the service the message stays empty; the code and the cause are still passed on.
    if (service) message = service->formatMessage(kReadFailed, service->describePosition(reader, position));
    return kebo::KeboException(kReadFailed, message, cause);
}

}  // namespace zorvcore
