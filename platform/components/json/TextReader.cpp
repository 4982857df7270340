// The JSON component's text reader: takes the text of a stream, from its
// current position, in the charset it is given. UTF-8 is the only charset of
// JSON texts here; the bytes are checked by the token reader.
#include <string>

#include "JsonClasses.h"
#include "JsonText.h"
#include "core/Exception.h"
#include "core/Streams.h"
#include "coreqx/Counted.h"
#include "coreqx/PlatformTexts.h"
#include "host/Login.h"

namespace json {

namespace {

constexpr const char* kModule = "JsonComponent";

class TextReader final : public core::Counted<ITextReader, ITextSource> {
public:
    void open(core::IRandomAccessStream* stream, const WString& charset) override {
        if (!stream) throw core::IllegalArgumentException(kModule, __LINE__, __FILE__, "stream != nullptr");
        open_ = false;
        text_.clear();
        if (!charset.trimmed().equalsNoCase(u"utf-8"))
            throw JSONReaderException(core::substitute(
                core::platformText("IDS_JSON_CHARSET_NOT_SUPPORTED", u"The JSON text's charset \"%s\" is not supported"),
                {charset.substr(0, 64)}));
        // One byte beyond the bound tells a text that is too large.
        std::string text = core::read_at_most(stream, kMaxTextSize);
        if (text.size() > kMaxTextSize)
            throw JSONReaderException(
                core::platformText("IDS_JSON_TEXT_TOO_LARGE", u"The JSON text is larger than 1 MiB"));
        text_ = std::move(text);
        open_ = true;
    }

    bool isOpen() override { return open_; }
    const std::string& text() override { return text_; }

private:
    std::string text_;
    bool open_ = false;
};

}  // namespace

core::Result createJsonTextReader(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<TextReader>(outer, iid, out);
}

}  // namespace json
