/*
 * Escapes text for HTML in a single pass, so the ampersands that replacements bring in are not
 * escaped again.
 */
#include "servers/shared/HtmlText.h"

namespace zorvcore {

core::WString escapeHtmlText(std::u16string_view text) {
    core::WString escaped;
    // A lower bound only: replacements are longer than their characters.
    escaped.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
        case u'&': escaped += u"&amp;"; break;
        case u'<': escaped += u"&lt;"; break;
        case u'>': escaped += u"&gt;"; break;
        case u'"': escaped += u"&quot;"; break;
        case u'\'': escaped += u"&#39;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

}  // namespace zorvcore
