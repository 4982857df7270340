// The data-object component's message service: reader positions and the
// texts of its error codes.
#include <string>

#include "PlatformServices.h"
#include "components/Kebo.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

WString number(std::int64_t value) { return core::toWString(value); }

std::string codeKey(std::int32_t code) {
    if (code < 0) return "IDS_KEBO_ERROR_MINUS_" + std::to_string(-static_cast<std::int64_t>(code));
    return "IDS_KEBO_ERROR_" + std::to_string(code);
}

class KeboMessageService final : public core::Counted<kebo::IKeboMessageService> {
public:
    // "line L, column C" from the reader; "position P" without one.
    WString describePosition(xml2::IXmlReader* reader, std::int32_t position) override {
        if (reader) {
            return substitute(platformText("IDS_KEBO_POSITION_LINE", u"line %s, column %s"),
                              {number(reader->lineNumber()), number(reader->columnNumber())});
        }
        return substitute(platformText("IDS_KEBO_POSITION", u"position %s"), {number(position)});
    }

    // "Data object error 11: the value cannot be read", then " at " and the
    // position when one is described.
    WString formatMessage(std::int32_t code, const WString& description) override {
        WString message = substitute(platformText("IDS_KEBO_ERROR", u"Data object error %s"), {number(code)});
        const WString meaning = platformText(codeKey(code));
        if (!meaning.empty()) message += u": " + meaning;
        if (!description.empty()) message = substitute(platformText("IDS_KEBO_AT", u"%s at %s"), {message, description});
        return message;
    }
};

}  // namespace

core::Result createKeboMessageService(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<KeboMessageService>(outer, iid, out);
}

}  // namespace host
