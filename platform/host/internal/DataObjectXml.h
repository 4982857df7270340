// The namespaces and small writing and reading steps that the application
// runtime's serializers, the data-object factory and the system enumerations
// share.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "components/Xml.h"
#include "core/Strings.h"

namespace host {

using core::WString;

// Documents of a namespace path live in "http://zorv.local" + path; the XML
// Schema's own namespace stands as it is.
inline constexpr std::u16string_view kDocumentNamespaceBase = u"http://zorv.local";
inline constexpr std::u16string_view kXmlSchemaNamespace = u"http://www.w3.org/2001/XMLSchema";
inline constexpr std::u16string_view kXmlSchemaInstanceNamespace = u"http://www.w3.org/2001/XMLSchema-instance";
inline constexpr std::u16string_view kCoreNamespacePath = u"/8.2/managed-application/core";
inline constexpr std::u16string_view kWsNamespacePath = u"/8.2/tarmex/ws";
inline constexpr std::u16string_view kDataNamespacePath = u"/8.2/data/core";
inline constexpr std::u16string_view kModulesNamespacePath = u"/8.2/managed-application/modules";

inline WString documentNamespace(std::u16string_view namespacePath) {
    if (namespacePath == kXmlSchemaNamespace) return WString(namespacePath);
    return WString(kDocumentNamespaceBase) + WString(namespacePath);
}

// Base64 of bytes (RFC 4648, padded).
WString base64Text(std::string_view bytes);

// Raise kebo::KeboException: kValueNotReadable with the fault and the
// reader's line and column, or kValueNotWritable.
[[noreturn]] void raiseNotReadable(xml2::IXmlReader* reader, std::u16string_view fault);
[[noreturn]] void raiseNotWritable();

// <name>text</name> in the namespace.
inline void writeTextElement(xml2::IXmlWriter* writer, std::u16string_view name, const WString& namespaceUri,
                             const WString& text) {
    writer->writeStartElement(WString(name), namespaceUri);
    writer->writeText(text);
    writer->writeEndElement();
}

// Named texts, in their order: the text elements of writeTextElements, the
// attributes of writeAttributes.
using NamedTexts = std::initializer_list<std::pair<std::u16string_view, WString>>;

inline void writeTextElements(xml2::IXmlWriter* writer, const WString& namespaceUri, NamedTexts elements) {
    for (const auto& [name, text] : elements) writeTextElement(writer, name, namespaceUri, text);
}

inline void writeAttributes(xml2::IXmlWriter* writer, NamedTexts attributes) {
    for (const auto& [name, text] : attributes) writer->writeAttribute(WString(name), text);
}

// Walks the children of the element the reader is on, calling `child` on
// each child element (which must leave the reader on that child's end);
// text other than white space is refused.
template <class Child>
inline void readChildren(xml2::IXmlReader* reader, Child&& child) {
    if (reader->isEmptyElement()) return;
    const std::int32_t depth = reader->depth();
    for (;;) {
        if (!reader->read()) raiseNotReadable(reader, u"an element does not end");
        switch (reader->nodeType()) {
        case xml2::XmlNodeType::EndElement:
            if (reader->depth() == depth) return;
            break;
        case xml2::XmlNodeType::Element:
            child();
            break;
        case xml2::XmlNodeType::Text:
        case xml2::XmlNodeType::CData:
            raiseNotReadable(reader, u"text stands where elements are expected");
        default:
            break;
        }
    }
}

// Comments and white space, which documents may hold between elements.
inline bool isBlankNode(xml2::XmlNodeType type) {
    return type == xml2::XmlNodeType::Comment || type == xml2::XmlNodeType::Whitespace ||
           type == xml2::XmlNodeType::SignificantWhitespace;
}

// Reads up to the document element (the reader may stand on it already);
// false when the body holds none. Anything but blanks before it is refused.
inline bool readToDocumentElement(xml2::IXmlReader* reader) {
    if (reader->nodeType() == xml2::XmlNodeType::Element && reader->depth() == 0) return true;
    while (reader->read()) {
        const xml2::XmlNodeType type = reader->nodeType();
        if (isBlankNode(type)) continue;
        if (type != xml2::XmlNodeType::Element) raiseNotReadable(reader, u"the document must be in a root element");
        return true;
    }
    return false;
}

// Passes over the element the reader is on, whatever it holds; the reader
// is left on its end.
inline void skipElement(xml2::IXmlReader* reader) {
    if (reader->isEmptyElement()) return;
    const std::int32_t depth = reader->depth();
    for (;;) {
        if (!reader->read()) raiseNotReadable(reader, u"an element does not end");
        if (reader->nodeType() == xml2::XmlNodeType::EndElement && reader->depth() == depth) return;
    }
}

// The text of the element the reader is on, which must hold no element;
// comments are passed over. The reader is left on its end.
inline WString readOwnText(xml2::IXmlReader* reader) {
    WString text;
    if (reader->isEmptyElement()) return text;
    const std::int32_t depth = reader->depth();
    for (;;) {
        if (!reader->read()) raiseNotReadable(reader, u"an element does not end");
        const xml2::XmlNodeType type = reader->nodeType();
        if (type == xml2::XmlNodeType::EndElement && reader->depth() == depth) return text;
        if (type == xml2::XmlNodeType::Element) raiseNotReadable(reader, u"an element stands where text is expected");
        if (type != xml2::XmlNodeType::Comment) text += reader->value();
    }
}

}  // namespace host
