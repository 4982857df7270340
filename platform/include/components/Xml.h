// The XML component: its exception type and message service.
#pragma once
#include <cstdint>

#include "core/Exception.h"

namespace xml2 {

using core::Guid;
using core::WString;

// The codes of XMLException (texts IDS_XML_ERROR_<code>). The first three,
// and a text that is no value of its type, are faults of the document read;
// the others of the code that writes or reads.
enum XmlErrorCode : std::int32_t {
    kXmlConversionFailed = -6,  // a text is no value of the type it is read as
    kXmlMalformed = 1,          // the document is not well-formed
    kXmlDocumentType = 2,       // a document type declaration (DTD) was refused
    kXmlTooLarge = 3,           // the input went past the reader's size bound
    kXmlWriteFailed = 4,        // writing failed
    kXmlMisuse = 5,             // an operation out of order (attribute after content, a second root, ...)
    kXmlNotAllowed = 6,         // a name or character that XML does not allow
};

struct IXmlMessageService : core::IUnknown {
    static constexpr Guid iid = core::guid("1C7BD6EA-A795-4CD0-8F6E-2469D12B9D40");
    static constexpr Guid clsid = core::guid("3B6E1E70-E71E-4D94-8D3A-DAA0EB4E601E");
    virtual WString formatMessage(std::int32_t code, const WString& text) = 0;
};

class XMLException : public core::Exception {
public:
    static constexpr Guid kKind = core::guid("D5D3CE23-8EB8-4595-88B5-57CD2E1D55F0");
    XMLException(std::int32_t code, const WString& message, std::int32_t line = -1, std::int32_t column = -1,
                 const WString& text1 = {}, const WString& text2 = {})
        : core::Exception(kKind, message), code_(code), line_(line), column_(column), text1_(text1), text2_(text2) {
        setErrorCode(code);
    }
    std::int32_t code() const { return code_; }
    std::int32_t line() const { return line_; }
    std::int32_t column() const { return column_; }
    const WString& text1() const { return text1_; }
    const WString& text2() const { return text2_; }
    core::Exception* clone() const override { return new XMLException(*this); }
    [[noreturn]] void raise() const override { throw *this; }

private:
    std::int32_t code_, line_, column_;
    WString text1_, text2_;
};

enum class XmlNodeType : std::int32_t {
    None = 0,
    Element = 1,
    Text = 3,
    CData = 4,
    Comment = 8,
    Whitespace = 13,
    SignificantWhitespace = 14,
    EndElement = 15,
};

// A streaming reader of XML (the data-object readers read through it). It
// refuses DTDs and never loads external entities; a malformed document or
// one beyond the reader's size bound raises XMLException.
struct IXmlReader : core::IUnknown {
    static constexpr Guid iid = core::guid("6A0D3F58-2B91-4C7E-8D45-F1E9B7C3A260");
    virtual std::int32_t lineNumber() = 0;
    virtual std::int32_t columnNumber() = 0;
    // Moves to the next node; false at the end of the document.
    virtual bool read() = 0;
    virtual XmlNodeType nodeType() = 0;
    virtual WString localName() = 0;
    virtual WString namespaceUri() = 0;
    virtual WString value() = 0;  // text of a text node
    virtual bool isEmptyElement() = 0;
    virtual std::int32_t depth() = 0;
    // An attribute of the current element; false when absent.
    virtual bool getAttribute(const WString& localName, const WString& namespaceUri, WString& value) = 0;
    // The text content of the current element, leaving the reader on its end.
    virtual WString readElementText() = 0;
};

// A streaming writer of XML (the data-object writers write through it).
struct IXmlWriter : core::IUnknown {
    static constexpr Guid iid = core::guid("9C2E7B14-5A3D-4F60-B8E1-2D7F0A6C9B35");
    virtual void writeStartElement(const WString& localName, const WString& namespaceUri) = 0;
    virtual void writeAttribute(const WString& localName, const WString& value) = 0;
    virtual void writeNamespace(const WString& prefix, const WString& namespaceUri) = 0;
    virtual void writeText(const WString& text) = 0;
    virtual void writeEndElement() = 0;
    // Ends the document and flushes it to the answer's body.
    virtual void close() = 0;
};

}  // namespace xml2
