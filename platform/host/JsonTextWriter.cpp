// The stream service's JSON writer: elements, attributes and texts written
// through xml2::IXmlWriter, kept as a tree and written out as one JSON value
// when the writer is closed.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "DataCompositionServices.h"
#include "KeboTypeFactory.h"
#include "PlatformServices.h"
#include "XmlSupport.h"

namespace host {

namespace {

using Json = nlohmann::json;

// The JSON text with "<", ">" and "&" as escapes: they stand only inside
// strings, where the escape means the same character.
std::string withoutMarkupCharacters(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '<') out += "\\u003c";
        else if (c == '>') out += "\\u003e";
        else if (c == '&') out += "\\u0026";
        else out.push_back(c);
    }
    return out;
}

// open_ is the stack of unfinished elements, the document element first and the current one last.
// A finished element moves into its parent's "children", or into root_ when it has no parent.
// Nothing reaches body_ before close. An element a with x="1", text t and an empty child b becomes
// {"attributes":{"x":"1"},"children":["t",{"name":"b"}],"name":"a"}.
class JsonTextWriter final : public FactorySourceObject<xml2::IXmlWriter> {
public:
    explicit JsonTextWriter(ComPtr<core::IOutputStream> body) : body_(std::move(body)) {}

    void writeStartElement(const WString& localName, const WString&) override {
        // root_ stays null until the document element has ended, so a value there with an empty
        // stack means the document is complete.
        if (closed_ || (open_.empty() && !root_.is_null())) misuse("a second document element");
        if (!isXmlText(localName) || localName.empty()) raiseXmlError(kXmlNotAllowed, u"an element name");
        open_.push_back(Json{{"name", localName.toUtf8()}});
    }
    void writeAttribute(const WString& localName, const WString& value) override {
        if (open_.empty()) misuse("an attribute outside an element");
        if (!isXmlText(localName) || !isXmlText(value)) raiseXmlError(kXmlNotAllowed, u"an attribute");
        Json& element = open_.back();
        if (element.contains("children")) misuse("an attribute after content");
        // The "attributes" object comes into being with the first attribute; a repeated name
        // overwrites the earlier value.
        element["attributes"][localName.toUtf8()] = value.toUtf8();
    }
    // Namespaces have no place in the JSON form.
    void writeNamespace(const WString&, const WString&) override {
        if (open_.empty()) misuse("a namespace outside an element");
    }
    void writeText(const WString& text) override {
        if (open_.empty()) misuse("text outside an element");
        if (!isXmlText(text)) raiseXmlError(kXmlNotAllowed, u"a text");
        // An empty text creates no "children", so attributes may still follow it. Texts and
        // elements share the one array, which keeps their order.
        if (!text.empty()) open_.back()["children"].push_back(text.toUtf8());
    }
    void writeEndElement() override {
        if (open_.empty()) misuse("an end without an element");
        // The element is moved out first because pop_back destroys its slot.
        Json element = std::move(open_.back());
        open_.pop_back();
        if (open_.empty()) root_ = std::move(element);
        else open_.back()["children"].push_back(std::move(element));
    }
    void close() override {
        if (closed_) return;
        if (!open_.empty()) misuse("an element left open");
        // Set before writing, so if the stream throws, a second close does not write the document
        // again.
        closed_ = true;
        // Escaping has to follow dump, which would otherwise double the backslashes of the
        // escapes.
        const std::string text = withoutMarkupCharacters(root_.dump());
        body_->write(text.data(), text.size());
        body_->flush();
    }

private:
    [[noreturn]] static void misuse(const char* what) { raiseXmlError(kXmlMisuse, WString::fromUtf8(what)); }

    ComPtr<core::IOutputStream> body_;
    std::vector<Json> open_;
    Json root_;
    bool closed_ = false;
};

}  // namespace

ComPtr<xml2::IXmlWriter> createJsonTextWriter(ComPtr<core::IOutputStream> body) {
    // Checked here once, since close uses body_ without a test.
    if (!body) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "body != nullptr");
    return core::makeObject<JsonTextWriter, xml2::IXmlWriter>(std::move(body));
}

}  // namespace host
