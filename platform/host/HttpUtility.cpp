// The HTTP utility: the Content-Disposition value of a download.
//
// Every agent gets `<disposition>; filename="<fallback>"; filename*=UTF-8''<name>`
// (RFC 6266, RFC 5987): the fallback is the name in ASCII (other characters
// become '_', quotes and backslashes escaped), the extended form the name's
// UTF-8 percent-encoded. MSIE reads neither the extended form nor non-ASCII
// text, but decodes percent escapes in filename=, so it gets the encoded
// name there. Control characters of the name and of the disposition are
// dropped: nothing of them can end the header line. The stand-in has no
// transliteration, so the locale changes nothing.
#include <string>

#include "PlatformServices.h"
#include "core/Params.h"
#include "coreqx/Counted.h"
#include "host/Files.h"

namespace host {

namespace {

constexpr std::string_view kDefaultDisposition = "attachment";
constexpr std::u16string_view kPercentDecodingAgent = u"MSIE ";

bool isControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }
bool isControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

WString withoutControls(std::u16string_view name) {
    WString out;
    out.reserve(name.size());
    for (const char16_t c : name)
        if (!isControl(c)) out.push_back(c);
    return out;
}

// The quoted-string content of the name in ASCII: one '_' per character
// beyond ASCII (a surrogate pair is one character).
std::string asciiFallback(std::u16string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        if (c >= 0x80) {
            if (isHighSurrogate(c) && i + 1 < name.size() && isLowSurrogate(name[i + 1])) ++i;
            out.push_back('_');
            continue;
        }
        if (c == u'"' || c == u'\\') out.push_back('\\');
        out.push_back(static_cast<char>(c));
    }
    return out;
}

class HttpUtility final : public core::Counted<IHttpUtility> {
public:
    NString composeContentDisposition(const NString& disposition, const WString& fileName, const WString&,
                                      const WString& userAgent) override {
        std::string value;
        for (const char c : disposition)
            if (!isControlByte(static_cast<unsigned char>(c))) value.push_back(c);
        if (value.find_first_not_of(' ') == std::string::npos) value = kDefaultDisposition;
        const WString name = withoutControls(fileName);
        if (name.empty()) return NString(value);
        const std::string encoded = core::url_encode(name).toUtf8();
        const bool percentDecoding = userAgent.find(kPercentDecodingAgent) != WString::npos;
        value += "; filename=\"";
        value += percentDecoding ? encoded : asciiFallback(name);
        value += "\"; filename*=UTF-8''";
        value += encoded;
        return NString(value);
    }
};

}  // namespace

core::Result createHttpUtility(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<HttpUtility>(outer, iid, out);
}

}  // namespace host
