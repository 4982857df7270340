// What the stream service's XML readers and writers share: libxml2's setup,
// the capture of the errors it reports, the XMLException codes and texts,
// and the checks of names and characters.
#pragma once
#include <libxml/xmlerror.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "components/Xml.h"
#include "core/Strings.h"

namespace host {

using core::WString;

// XMLException codes of the readers and writers (texts IDS_XML_ERROR_<code>).
using xml2::kXmlDocumentType;
using xml2::kXmlMalformed;
using xml2::kXmlMisuse;
using xml2::kXmlNotAllowed;
using xml2::kXmlTooLarge;
using xml2::kXmlWriteFailed;

// Prepares libxml2 for the process, once, whichever thread comes first.
void initXmlLibrary();

// The first error libxml2 reported (warnings do not count).
struct XmlError {
    bool set = false;
    std::string message;  // libxml2's text, without the final line break
    std::int32_t line = -1;
    std::int32_t column = -1;
};
// Keeps `error` in `into` unless an earlier one is kept already.
void recordXmlError(XmlError& into, const xmlError* error);

// While it lives, the errors libxml2 reports on this thread outside a parser
// (I/O, the writer) go to `into` instead of standard error.
class XmlErrorCapture {
public:
    explicit XmlErrorCapture(XmlError& into);
    ~XmlErrorCapture();
    XmlErrorCapture(const XmlErrorCapture&) = delete;
    XmlErrorCapture& operator=(const XmlErrorCapture&) = delete;

private:
    xmlStructuredErrorFunc previousHandler_;
    void* previousContext_;
};

// Raises the XMLException of a code: "XML error <code>: <meaning>: <text>",
// then the position when there is one.
[[noreturn]] void raiseXmlError(std::int32_t code, const WString& text, std::int32_t line = -1,
                                std::int32_t column = -1);

// Whether every character may stand in an XML 1.0 document (and the text is
// well-formed UTF-16).
bool isXmlText(std::u16string_view text);
// Whether the UTF-8 text is a name without a colon (NCName).
bool isXmlLocalName(const std::string& name);

}  // namespace host
