// libxml2's setup, error capture, XMLException texts and XML character rules
// for the stream service's readers and writers.
#include "XmlSupport.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <mutex>

#include "PlatformServices.h"

namespace host {

void initXmlLibrary() {
    static std::once_flag once;
    // Threads that arrive during the first call wait here until the parser is set up; later calls
    // do nothing.
    std::call_once(once, [] { xmlInitParser(); });
}

// Keeps the first real error, since those that follow are often its consequences; warnings are
// dropped. Once set is true, later errors change nothing.
void recordXmlError(XmlError& into, const xmlError* error) {
    if (into.set || !error || error->level < XML_ERR_ERROR) return;
    into.set = true;
    into.message = error->message ? error->message : "";
    // libxml2 ends its messages with a line break, which would otherwise land inside the
    // exception's text.
    while (!into.message.empty() && (into.message.back() == '\n' || into.message.back() == '\r'))
        into.message.pop_back();
    into.line = error->line > 0 ? error->line : -1;
    // libxml2's parser reports the column in int2; -1 stands for an unknown position.
    into.column = error->int2 > 0 ? error->int2 : -1;
}

namespace {

void captureError(void* into, xmlErrorPtr error) { recordXmlError(*static_cast<XmlError*>(into), error); }

xml2::XMLException xmlException(std::int32_t code, const WString& text, std::int32_t line, std::int32_t column) {
    WString message = formatXmlMessage(code, text);
    if (line > 0) {
        message = substitute(platformText("IDS_XML_POSITION", u"%s (line %s, column %s)"),
                             {message, core::toWString(static_cast<std::int64_t>(line)),
                              core::toWString(static_cast<std::int64_t>(column))});
    }
    return xml2::XMLException(code, message, line, column);
}

}  // namespace

// Remembers the handler in force so that captures can nest; they must end in reverse order, and
// the XmlError must outlive the capture, as libxml2 holds its address.
XmlErrorCapture::XmlErrorCapture(XmlError& into)
    : previousHandler_(xmlStructuredError), previousContext_(xmlStructuredErrorContext) {
    xmlSetStructuredErrorFunc(&into, &captureError);
}

XmlErrorCapture::~XmlErrorCapture() { xmlSetStructuredErrorFunc(previousContext_, previousHandler_); }

void raiseXmlError(std::int32_t code, const WString& text, std::int32_t line, std::int32_t column) {
    throw xmlException(code, text, line, column);
}

// Char ::= #x9 | #xA | #xD | [#x20-#xD7FF] | [#xE000-#xFFFD] | [#x10000-#x10FFFF]
bool isXmlText(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x20) {
            if (c != 0x9 && c != 0xA && c != 0xD) return false;
        } else if (c >= 0xD800 && c <= 0xDBFF) {
            // A high surrogate needs a low one right after it: D83D DE00 passes as U+1F600, while
            // D83D at the end of the text fails. The low half is then skipped, or the next branch
            // would reject it as unpaired.
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if ((c >= 0xDC00 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) {
            return false;
        }
    }
    return true;
}

// A colon fails here, so a prefixed name has to be split first and its parts tested singly.
bool isXmlLocalName(const std::string& name) {
    return !name.empty() && xmlValidateNCName(reinterpret_cast<const xmlChar*>(name.c_str()), 0) == 0;
}

}  // namespace host
