// A document read back whole with the host's body reader: each element with
// its name, namespace, the attributes a test asks for, its text and children.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "XmlStreams.h"
#include "components/Xml.h"
#include "core/Streams.h"
#include "core/Strings.h"

namespace zorvtest {

// Turns XML text into a tree of plain nodes that a test can query by name. The text goes into a
// memory stream, the host's body reader walks that stream, and parseXml builds nodes from what the
// reader reports. Lookups that expect one child or one attribute record a test failure on a
// mismatch and still return an empty value, so the test runs on to its end.
inline constexpr std::u16string_view kXsiNamespace = u"http://www.w3.org/2001/XMLSchema-instance";

// An element read back. xsi:type and xsi:nil stand among the attributes under those names.
struct XmlNode {
    core::WString name, uri, text;
    std::map<core::WString, core::WString> attributes;
    std::vector<XmlNode> children;

    // The pointers lead into this node's children, so they hold only while the node lives and its
    // children stay unchanged.
    std::vector<const XmlNode*> all(std::u16string_view childName) const {
        std::vector<const XmlNode*> found;
        for (const XmlNode& child : children)
            if (child.name == childName) found.push_back(&child);
        return found;
    }
    const XmlNode& child(std::u16string_view childName) const {
        // Stands in when no child matches, so that the returned reference stays valid after the
        // failed expectation. With several matches the first is returned, also after a failure.
        static const XmlNode none;
        const auto found = all(childName);
        EXPECT_EQ(found.size(), 1u) << core::WString(childName).toUtf8();
        return found.empty() ? none : *found.front();
    }
    core::WString attribute(std::u16string_view attributeName) const {
        const auto it = attributes.find(core::WString(attributeName));
        EXPECT_NE(it, attributes.end()) << core::WString(attributeName).toUtf8();
        return it == attributes.end() ? core::WString() : it->second;
    }
};

inline core::ComPtr<core::IRandomAccessStream> streamOf(std::string_view bytes) {
    core::ComPtr<core::IRandomAccessStream> stream = core::create_memory_stream();
    core::write_all(stream.get(), bytes);
    // Writing leaves the position behind the last byte; without the seek a reader would start at
    // the end.
    stream->seek(0);
    return stream;
}

inline core::ComPtr<xml2::IXmlReader> readerOf(std::string_view xml, std::uint64_t limit = 1 << 20) {
    return host::createXmlBodyReader(streamOf(xml), limit);
}

// The document element of a well-formed document (the reader raises on any
// other), with the listed attributes (in no namespace) of each element.
inline XmlNode parseXml(const std::string& xml, std::initializer_list<std::u16string_view> attributeNames) {
    const core::ComPtr<xml2::IXmlReader> reader = readerOf(xml);
    XmlNode document;
    // The chain of elements not yet closed, innermost last. The artificial document node lies at
    // the bottom and collects the document element.
    std::vector<XmlNode*> open{&document};
    while (reader->read()) {
        switch (reader->nodeType()) {
            case xml2::XmlNodeType::Element: {
                XmlNode node{reader->localName(), reader->namespaceUri(), {}, {}, {}};
                for (std::u16string_view name : attributeNames) {
                    core::WString value;
                    if (reader->getAttribute(core::WString(name), {}, value)) node.attributes[core::WString(name)] = value;
                }
                core::WString value;
                if (reader->getAttribute(u"type", core::WString(kXsiNamespace), value)) node.attributes[u"xsi:type"] = value;
                if (reader->getAttribute(u"nil", core::WString(kXsiNamespace), value)) node.attributes[u"xsi:nil"] = value;
                open.back()->children.push_back(std::move(node));
                // The pointer into the children stays valid because a sibling is pushed, and the
                // vector perhaps moved, only after this element was popped. An empty element such
                // as <a/> is not pushed, as no EndElement is expected to pop it.
                if (!reader->isEmptyElement()) open.push_back(&open.back()->children.back());
                break;
            }
            case xml2::XmlNodeType::EndElement: open.pop_back(); break;
            case xml2::XmlNodeType::Text:
            // Pieces are joined, so text split by a child or a CDATA section ends up as one string
            // on the enclosing element.
            case xml2::XmlNodeType::CData: open.back()->text += reader->value(); break;
            default: break;
        }
    }
    EXPECT_EQ(document.children.size(), 1u);
    return document.children.empty() ? XmlNode{} : document.children.front();
}

}  // namespace zorvtest
