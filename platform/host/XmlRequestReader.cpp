// The streaming XML reader of request bodies: libxml2's text reader over a
// read callback, so that only the part of the body being parsed is in memory.
#include <libxml/xmlreader.h>

#include <exception>
#include <limits>
#include <memory>
#include <string>

#include "KeboTypeFactory.h"
#include "XmlStreams.h"
#include "XmlSupport.h"

namespace host {

namespace {

// No network access; entities are neither substituted (no XML_PARSE_NOENT)
// nor loaded from an external subset (no XML_PARSE_DTDLOAD).
constexpr int kParseOptions = XML_PARSE_NONET;

struct ReaderDeleter {
    void operator()(xmlTextReaderPtr reader) const { xmlFreeTextReader(reader); }
};

std::string_view constText(const xmlChar* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

xml2::XmlNodeType nodeTypeOf(int type) {
    switch (type) {
    case XML_READER_TYPE_ELEMENT: return xml2::XmlNodeType::Element;
    case XML_READER_TYPE_TEXT: return xml2::XmlNodeType::Text;
    case XML_READER_TYPE_CDATA: return xml2::XmlNodeType::CData;
    case XML_READER_TYPE_COMMENT: return xml2::XmlNodeType::Comment;
    case XML_READER_TYPE_WHITESPACE: return xml2::XmlNodeType::Whitespace;
    case XML_READER_TYPE_SIGNIFICANT_WHITESPACE: return xml2::XmlNodeType::SignificantWhitespace;
    case XML_READER_TYPE_END_ELEMENT: return xml2::XmlNodeType::EndElement;
    default: return xml2::XmlNodeType::None;
    }
}

bool isText(xml2::XmlNodeType type) {
    return type == xml2::XmlNodeType::Text || type == xml2::XmlNodeType::CData ||
           type == xml2::XmlNodeType::Whitespace || type == xml2::XmlNodeType::SignificantWhitespace;
}

class XmlRequestReader final : public FactorySourceObject<xml2::IXmlReader> {
public:
    XmlRequestReader(ComPtr<core::IRandomAccessStream> body, std::uint64_t inputLimit)
        : body_(std::move(body)), inputLimit_(inputLimit) {
        initXmlLibrary();
        {
            // Making the reader already reads the first bytes (to detect the encoding).
            XmlErrorCapture capture(error_);
            reader_.reset(xmlReaderForIO(&readBody, nullptr, this, nullptr, nullptr, kParseOptions));
        }
        raiseIfFailed();
        if (!reader_) throw std::bad_alloc();
        xmlTextReaderSetStructuredErrorHandler(reader_.get(), &onParserError, this);
    }

    std::int32_t lineNumber() override { return xmlTextReaderGetParserLineNumber(reader_.get()); }
    std::int32_t columnNumber() override { return xmlTextReaderGetParserColumnNumber(reader_.get()); }

    // Processing instructions are passed over; a document type declaration
    // ends the reading.
    bool read() override {
        for (;;) {
            int result;
            {
                XmlErrorCapture capture(error_);
                result = xmlTextReaderRead(reader_.get());
            }
            raiseIfFailed();
            if (result < 0) raiseXmlError(kXmlMalformed, {}, lineNumber(), columnNumber());
            if (result == 0) return false;
            const int type = xmlTextReaderNodeType(reader_.get());
            if (type == XML_READER_TYPE_DOCUMENT_TYPE) {
                refused_ = true;
                raiseIfFailed();
            }
            if (nodeTypeOf(type) != xml2::XmlNodeType::None) return true;
        }
    }

    xml2::XmlNodeType nodeType() override { return nodeTypeOf(xmlTextReaderNodeType(reader_.get())); }

    WString localName() override {
        if (!isElementNode()) return {};
        return WString::fromUtf8(constText(xmlTextReaderConstLocalName(reader_.get())));
    }
    WString namespaceUri() override {
        if (!isElementNode()) return {};
        return WString::fromUtf8(constText(xmlTextReaderConstNamespaceUri(reader_.get())));
    }
    WString value() override {
        const xml2::XmlNodeType type = nodeType();
        if (!isText(type) && type != xml2::XmlNodeType::Comment) return {};
        return WString::fromUtf8(constText(xmlTextReaderConstValue(reader_.get())));
    }
    bool isEmptyElement() override { return xmlTextReaderIsEmptyElement(reader_.get()) == 1; }
    std::int32_t depth() override { return xmlTextReaderDepth(reader_.get()); }

    // An attribute without a namespace when namespaceUri is empty.
    bool getAttribute(const WString& localName, const WString& namespaceUri, WString& value) override {
        if (nodeType() != xml2::XmlNodeType::Element) return false;
        const std::string name = localName.toUtf8(), uri = namespaceUri.toUtf8();
        xmlChar* found = xmlTextReaderGetAttributeNs(reader_.get(), reinterpret_cast<const xmlChar*>(name.c_str()),
                                                     uri.empty() ? nullptr : reinterpret_cast<const xmlChar*>(uri.c_str()));
        if (!found) return false;
        value = WString::fromUtf8(constText(found));
        xmlFree(found);
        return true;
    }

    // The text of the element and of the elements within it, in document
    // order (comments left out).
    WString readElementText() override {
        if (nodeType() != xml2::XmlNodeType::Element)
            raiseXmlError(kXmlMisuse, u"the reader is not on an element", lineNumber(), columnNumber());
        if (isEmptyElement()) return {};
        const std::int32_t elementDepth = depth();
        std::string text;
        while (read()) {
            const xml2::XmlNodeType type = nodeType();
            if (type == xml2::XmlNodeType::EndElement && depth() == elementDepth) return WString::fromUtf8(text);
            if (isText(type)) text += constText(xmlTextReaderConstValue(reader_.get()));
        }
        raiseXmlError(kXmlMalformed, u"the element does not end", lineNumber(), columnNumber());
    }

private:
    bool isElementNode() {
        const xml2::XmlNodeType type = nodeType();
        return type == xml2::XmlNodeType::Element || type == xml2::XmlNodeType::EndElement;
    }

    // The first failure raises, and keeps raising on every later call: the
    // body stream's own exception, the size bound, a document type, then
    // what libxml2 reported.
    void raiseIfFailed() {
        if (streamFailure_) std::rethrow_exception(streamFailure_);
        if (tooLarge_)
            raiseXmlError(kXmlTooLarge, core::toWString(static_cast<std::uint64_t>(inputLimit_)) + u" bytes");
        if (refused_) raiseXmlError(kXmlDocumentType, {}, lineNumber(), columnNumber());
        if (error_.set) raiseXmlError(kXmlMalformed, WString::fromUtf8(error_.message), error_.line, error_.column);
    }

    // Hands libxml2 the next piece of the body; -1 stops the parser.
    static int readBody(void* context, char* buffer, int size) {
        auto* self = static_cast<XmlRequestReader*>(context);
        if (self->streamFailure_ || self->tooLarge_) return -1;
        if (size <= 0) return 0;
        try {
            const std::size_t n = self->body_->read(buffer, static_cast<std::size_t>(size));
            self->consumed_ += n;
            if (self->consumed_ > self->inputLimit_) {
                self->tooLarge_ = true;
                return -1;
            }
            return static_cast<int>(n);
        } catch (...) {
            self->streamFailure_ = std::current_exception();
            return -1;
        }
    }

    // libxml2 parses ahead of the node the reader is on: an error after the
    // parser met a document type declaration (an entity loop, say) counts as
    // the refusal of that declaration.
    static void onParserError(void* context, xmlErrorPtr error) {
        auto* self = static_cast<XmlRequestReader*>(context);
        if (error && error->ctxt &&
            (error->domain == XML_FROM_PARSER || error->domain == XML_FROM_NAMESPACE || error->domain == XML_FROM_DTD)) {
            const auto* parser = static_cast<const xmlParserCtxt*>(error->ctxt);
            if (parser->inSubset || (parser->myDoc && parser->myDoc->intSubset)) self->refused_ = true;
        }
        recordXmlError(self->error_, error);
    }

    ComPtr<core::IRandomAccessStream> body_;
    std::uint64_t inputLimit_;
    std::uint64_t consumed_ = 0;
    bool tooLarge_ = false;
    bool refused_ = false;
    std::exception_ptr streamFailure_;
    XmlError error_;
    std::unique_ptr<xmlTextReader, ReaderDeleter> reader_;  // last: freed first, while the rest still stands
};

}  // namespace

ComPtr<xml2::IXmlReader> createXmlBodyReader(ComPtr<core::IRandomAccessStream> body, std::uint64_t inputLimit) {
    if (!body) return nullptr;
    return core::makeObject<XmlRequestReader, xml2::IXmlReader>(std::move(body), inputLimit);
}

}  // namespace host
