// The namespaces and small writing steps that the application runtime's
// serializers, the data-object factory and the system enumerations share.
#pragma once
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

}  // namespace host
