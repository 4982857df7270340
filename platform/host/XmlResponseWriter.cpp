// The streaming XML writer of answer bodies: libxml2's text writer over an
// output buffer whose write callback hands each filled piece to the body.
//
// A start tag is held until its content begins, so that the namespaces
// declared after writeStartElement choose the element's own prefix: an
// element takes the default namespace when that is its namespace, else a
// prefix bound to it, else it declares its namespace (as the default when
// the tag declares no default, else under a new prefix "ns<N>").
#include <libxml/xmlwriter.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KeboTypeFactory.h"
#include "XmlStreams.h"
#include "XmlSupport.h"

namespace host {

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

struct WriterDeleter {
    void operator()(xmlTextWriterPtr writer) const { xmlFreeTextWriter(writer); }
};

const xmlChar* xml(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

struct Declaration {
    std::string prefix;  // empty: the default namespace
    std::string uri;     // empty with the default: no namespace
};

struct StartTag {
    std::string localName;
    std::string uri;
    std::vector<Declaration> declarations;
    std::vector<std::pair<std::string, std::string>> attributes;
};

class XmlResponseWriter final : public FactorySourceObject<xml2::IXmlWriter> {
public:
    explicit XmlResponseWriter(ComPtr<core::IOutputStream> body) : body_(std::move(body)) {
        initXmlLibrary();
        XmlErrorCapture capture(error_);
        xmlOutputBufferPtr out = xmlOutputBufferCreateIO(&writeBody, nullptr, this, nullptr);
        if (!out) throw std::bad_alloc();
        writer_.reset(xmlNewTextWriter(out));
        if (!writer_) {
            xmlOutputBufferClose(out);
            throw std::bad_alloc();
        }
        check(xmlTextWriterStartDocument(writer_.get(), nullptr, "UTF-8", nullptr));
    }

    // Whatever was not closed is closed; a failure then has nobody to reach.
    ~XmlResponseWriter() override {
        try {
            close();
        } catch (...) {
        }
        XmlErrorCapture capture(error_);
        writer_.reset();
    }

    void writeStartElement(const WString& localName, const WString& namespaceUri) override {
        checkOpen();
        const std::string name = localName.toUtf8();
        if (!isXmlLocalName(name)) notAllowed(u"element name", localName);
        if (!isXmlText(namespaceUri)) notAllowed(u"namespace", namespaceUri);
        flushStartTag();
        if (open_.empty() && rootWritten_) misuse(u"a second root element");
        startTag_ = StartTag{name, namespaceUri.toUtf8(), {}, {}};
    }

    // An empty prefix declares the default namespace (an empty URI: none).
    void writeNamespace(const WString& prefix, const WString& namespaceUri) override {
        checkOpen();
        if (!startTag_) misuse(u"a namespace outside a start tag");
        const std::string p = prefix.toUtf8(), uri = namespaceUri.toUtf8();
        if (!p.empty() && !isXmlLocalName(p)) notAllowed(u"prefix", prefix);
        if (!isXmlText(namespaceUri)) notAllowed(u"namespace", namespaceUri);
        if (p == "xmlns" || uri == kXmlnsNamespace || (p == "xml") != (uri == kXmlNamespace))
            notAllowed(u"namespace declaration", prefix + u"=" + namespaceUri);
        if (p == "xml") return;  // bound in every document
        if (!p.empty() && uri.empty()) notAllowed(u"namespace declaration", prefix + u"=");
        for (const Declaration& d : startTag_->declarations) {
            if (d.prefix != p) continue;
            if (d.uri != uri) misuse(u"a prefix declared twice in one tag");
            return;
        }
        startTag_->declarations.push_back({p, uri});
    }

    // The name is a local name, or "prefix:name" with a declared prefix.
    void writeAttribute(const WString& localName, const WString& value) override {
        checkOpen();
        if (!startTag_) misuse(u"an attribute outside a start tag");
        const std::string name = localName.toUtf8();
        const std::size_t colon = name.find(':');
        const bool valid = colon == std::string::npos
                               ? isXmlLocalName(name)
                               : isXmlLocalName(name.substr(0, colon)) && isXmlLocalName(name.substr(colon + 1));
        if (!valid || name == "xmlns" || name.starts_with("xmlns:")) notAllowed(u"attribute name", localName);
        if (!isXmlText(value)) notAllowed(u"attribute value", localName);
        for (const auto& attribute : startTag_->attributes)
            if (attribute.first == name) misuse(u"an attribute written twice");
        startTag_->attributes.emplace_back(name, value.toUtf8());
    }

    void writeText(const WString& text) override {
        checkOpen();
        if (!isXmlText(text)) notAllowed(u"character in the text", {});
        flushStartTag();
        if (open_.empty()) misuse(u"text outside the root element");
        if (text.empty()) return;
        call([&] { return xmlTextWriterWriteString(writer_.get(), xml(text.toUtf8())); });
    }

    void writeEndElement() override {
        checkOpen();
        flushStartTag();
        if (open_.empty()) misuse(u"an end without an open element");
        call([&] { return xmlTextWriterEndElement(writer_.get()); });
        open_.pop_back();
    }

    // Ends the open elements and the document and hands the rest to the
    // body. A second close does nothing.
    void close() override {
        if (closed_) return;
        closed_ = true;
        flushStartTag();
        call([&] { return xmlTextWriterEndDocument(writer_.get()); });
        call([&] { return xmlTextWriterFlush(writer_.get()); });
        open_.clear();
        writer_.reset();
        body_->flush();
    }

private:
    void checkOpen() const {
        if (closed_) misuse(u"the writer is closed");
    }
    [[noreturn]] static void misuse(std::u16string_view what) { raiseXmlError(kXmlMisuse, WString(what)); }
    [[noreturn]] static void notAllowed(std::u16string_view what, const WString& text) {
        // A text that XML does not allow may not even be printable: it is shown only when it can be.
        raiseXmlError(kXmlNotAllowed, isXmlText(text) && !text.empty() ? WString(what) + u" " + text : WString(what));
    }

    // Runs one libxml2 call; a failure of the body raises its own exception.
    template <class Call>
    void call(Call&& run) {
        int result;
        {
            XmlErrorCapture capture(error_);
            result = run();
        }
        check(result);
    }
    void check(int result) {
        if (bodyFailure_) std::rethrow_exception(bodyFailure_);
        if (result < 0) raiseXmlError(kXmlWriteFailed, WString::fromUtf8(error_.message));
    }

    // The URI a prefix stands for with the held tag's declarations; null when unbound.
    const std::string* boundUri(const std::string& prefix) const {
        if (startTag_)
            for (const Declaration& d : startTag_->declarations)
                if (d.prefix == prefix) return &d.uri;
        for (auto scope = open_.rbegin(); scope != open_.rend(); ++scope)
            for (const Declaration& d : *scope)
                if (d.prefix == prefix) return &d.uri;
        return nullptr;
    }
    bool isBound(const std::string& prefix, const std::string& uri) const {
        const std::string* bound = boundUri(prefix);
        return bound ? *bound == uri : prefix.empty() && uri.empty();
    }
    bool declaresDefault() const {
        return std::any_of(startTag_->declarations.begin(), startTag_->declarations.end(),
                           [](const Declaration& d) { return d.prefix.empty(); });
    }

    // The prefix of the held element, declaring its namespace where needed.
    std::string elementPrefix() {
        const std::string& uri = startTag_->uri;
        if (isBound("", uri)) return {};
        if (uri.empty()) {
            if (declaresDefault()) misuse(u"an element without a namespace under a declared default namespace");
            startTag_->declarations.push_back({"", ""});
            return {};
        }
        for (const Declaration& d : startTag_->declarations)
            if (!d.prefix.empty() && d.uri == uri) return d.prefix;
        for (auto scope = open_.rbegin(); scope != open_.rend(); ++scope)
            for (const Declaration& d : *scope)
                if (!d.prefix.empty() && d.uri == uri && isBound(d.prefix, uri)) return d.prefix;
        if (!declaresDefault()) {
            startTag_->declarations.push_back({"", uri});
            return {};
        }
        for (int n = 1;; ++n) {
            std::string prefix = "ns" + std::to_string(n);
            if (!boundUri(prefix)) {
                startTag_->declarations.push_back({prefix, uri});
                return prefix;
            }
        }
    }

    // Writes the held start tag with its declarations and attributes.
    void flushStartTag() {
        if (!startTag_) return;
        const std::string prefix = elementPrefix();
        for (const auto& attribute : startTag_->attributes) {
            const std::size_t colon = attribute.first.find(':');
            if (colon == std::string::npos) continue;
            const std::string attributePrefix = attribute.first.substr(0, colon);
            const std::string* uri = boundUri(attributePrefix);
            if (attributePrefix != "xml" && (!uri || uri->empty()))
                misuse(u"an attribute prefix without a namespace");
        }
        StartTag tag = std::move(*startTag_);
        startTag_.reset();
        const std::string name = prefix.empty() ? tag.localName : prefix + ":" + tag.localName;
        call([&] { return xmlTextWriterStartElement(writer_.get(), xml(name)); });
        for (const Declaration& d : tag.declarations) {
            const std::string attribute = d.prefix.empty() ? "xmlns" : "xmlns:" + d.prefix;
            call([&] { return xmlTextWriterWriteAttribute(writer_.get(), xml(attribute), xml(d.uri)); });
        }
        for (const auto& attribute : tag.attributes)
            call([&] {
                return xmlTextWriterWriteAttribute(writer_.get(), xml(attribute.first), xml(attribute.second));
            });
        open_.push_back(std::move(tag.declarations));
        rootWritten_ = true;
    }

    // Hands a filled piece of the document to the body; -1 stops the writer.
    static int writeBody(void* context, const char* buffer, int size) {
        auto* self = static_cast<XmlResponseWriter*>(context);
        if (self->bodyFailure_) return -1;
        try {
            if (size > 0) self->body_->write(buffer, static_cast<std::size_t>(size));
            return size;
        } catch (...) {
            self->bodyFailure_ = std::current_exception();
            return -1;
        }
    }

    ComPtr<core::IOutputStream> body_;
    std::exception_ptr bodyFailure_;
    XmlError error_;
    std::optional<StartTag> startTag_;
    std::vector<std::vector<Declaration>> open_;  // the declarations of each open element
    bool rootWritten_ = false;
    bool closed_ = false;
    std::unique_ptr<xmlTextWriter, WriterDeleter> writer_;  // last: freed first, while the rest still stands
};

}  // namespace

ComPtr<xml2::IXmlWriter> createXmlBodyWriter(ComPtr<core::IOutputStream> body) {
    if (!body) return nullptr;
    return core::makeObject<XmlResponseWriter, xml2::IXmlWriter>(std::move(body));
}

}  // namespace host
