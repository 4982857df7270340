/*
 * Picks a text encoding in small steps that callers chain: a platform term becomes a code, a
 * request's field becomes a locale, and code and locale together give an encoding name. The last
 * step refuses a name the platform does not know. No state is kept between the calls.
 */
#include "servers/root/DocumentEncoding.h"

#include "core/Text.h"
#include "errors/PontrelException.h"
#include "host/Files.h"

namespace zorvcore {

std::uint32_t encodingCodeOfTerm(const core::WString& text) {
    const struct {
        const core::EncodingTerm& term;
        std::uint32_t code;
    } terms[] = {
        {core::kTextFileFormatUTF16ValTerm, kEncodingUtf16}, {core::kTextFileFormatUTF8ValTerm, kEncodingUtf8},
        {core::kTextFileFormatANSIValTerm, kEncodingAnsi},   {core::kTextFileFormatOEMValTerm, kEncodingOem},
        {core::kTextFileFormatSystemValTerm, kEncodingSystem},
    };
    for (const auto& t : terms)
        if (text.equalsNoCase(core::encodingTermText(t.term, 0))) return t.code;
    return kEncodingNone;
}

core::WString documentLocale(const core::WString& field) {
    // A field "en-US" becomes "en_US"; the system's own name is returned as it is, without the
    // replacement.
    if (field.empty()) return core::systemLocaleName();
    core::WString locale = field;
    for (char16_t& c : locale)
        if (c == u'-') c = u'_';
    return locale;
}

core::NString encodingOfCode(std::uint32_t code, const core::WString& locale, const core::NString& initial,
                             const core::WString& encodingName) {
    // Codes are compared as whole values, not as bits, so 3 is not UTF-16 with UTF-8 but falls to
    // `initial`. `encodingName` counts only with code 0.
    switch (code) {
    case kEncodingUtf16: return core::NString(core::kUtf16EncodingName);
    case kEncodingUtf8: return core::NString(host::kUtf8EncodingName);
    case kEncodingAnsi:
    case kEncodingSystem: return core::ansiCodePage(locale);
    case kEncodingOem: return core::oemCodePage(locale);
    case kEncodingNone: return encodingName.empty() ? initial : encodingName.toNString();
    default: return initial;
    }
}

void requireKnownEncoding(const core::NString& encoding, host::IHttpRequest* request) {
    if (!core::isKnownEncoding(encoding)) throw PontrelException(PontrelException::kBadRequest, request);
}

}  // namespace zorvcore
