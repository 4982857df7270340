// The stream service's XML: streaming readers of request bodies and writers
// of answer bodies, their refusals and errors, and the factory source they carry.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "HttpAnswer.h"
#include "HttpRequestImpl.h"
#include "PlatformServices.h"
#include "TestObjects.h"
#include "components/Kebo.h"
#include "components/Xml.h"
#include "core/Exception.h"
#include "core/Streams.h"
#include "host/Services.h"

namespace {

using core::ComPtr;
using core::WString;
using xml2::XmlNodeType;

// Bound to the prefix xsi when writing and looked up by this address when reading, since a reader
// finds an attribute by its namespace and not by its prefix.
constexpr std::u16string_view kXsi = u"http://www.w3.org/2001/XMLSchema-instance";

// The stream is rewound after it is filled; otherwise the request's body would begin at its own
// end.
ComPtr<core::IRandomAccessStream> streamOf(std::string_view bytes) {
    ComPtr<core::IRandomAccessStream> stream = core::create_memory_stream();
    core::write_all(stream.get(), bytes);
    stream->seek(0);
    return stream;
}

// Takes the body over by move. A null body is allowed and gives a request without one, which
// RequestWithoutBodyHasNoReader uses.
ComPtr<host::IHttpRequest> requestWithBody(ComPtr<core::IRandomAccessStream> body) {
    host::RequestData data;
    data.method = "POST";
    data.target = "/qorib/data";
    data.body = std::move(body);
    return host::createHttpRequest(std::move(data));
}

// One node as the reader reports it.
struct Node {
    XmlNodeType type;
    std::u16string name, uri, value;
    std::int32_t depth;
    // Compares all five fields, so an expected list also fixes the depth and the namespace of each
    // node.
    bool operator==(const Node&) const = default;
};

// GoogleTest finds this operator and prints nodes with it when two lists differ.
std::ostream& operator<<(std::ostream& out, const Node& n) {
    return out << static_cast<int>(n.type) << " " << WString(n.name).toUtf8() << " {" << WString(n.uri).toUtf8()
               << "} '" << WString(n.value).toUtf8() << "' @" << n.depth;
}

// Header names compare without regard to case. All values are collected in order, so comparing
// with a list of one value also shows that the header was not sent twice.
std::vector<std::string> valuesOf(const host::AnswerView& view, std::string_view name) {
    std::vector<std::string> values;
    for (const auto& [n, v] : view.headers)
        if (core::compareNoCase(n, name) == 0) values.push_back(v);
    return values;
}

// Starts with the node after the one the reader stands on, so it can list the rest of a half-read
// document. Exceptions from read() go through to the caller, which the tests of bad documents
// depend on.
std::vector<Node> readAll(xml2::IXmlReader* reader) {
    std::vector<Node> nodes;
    while (reader->read())
        nodes.push_back({reader->nodeType(), reader->localName(), reader->namespaceUri(), reader->value(),
                         reader->depth()});
    return nodes;
}

// Holds one process, its stream service and a source of answers. Tests read through readerOf(),
// write through newWriter(), and look at the result with view() and body().
class HostXmlStreamsTest : public ::testing::Test {
protected:
    HostXmlStreamsTest() {
        process.registerPlatformServices();
        streams = process.queryService<host::IStreamService>();
        factory = host::createResponseFactory();
    }

    ComPtr<xml2::IXmlReader> readerOf(std::string_view document, host::IStreamService* service = nullptr) {
        // The request is a temporary that is released at the end of this statement, so the reader
        // has to keep the body alive on its own.
        return (service ? service : streams)->openRequestReader(nullptr, requestWithBody(streamOf(document)).get());
    }

    // A new answer and a writer over its body.
    ComPtr<xml2::IXmlWriter> newWriter() {
        // Replaces the previous answer, so view() and body() speak of the writer made last.
        answer = factory->newAnswer();
        return streams->openResponseWriter(nullptr, nullptr, answer.as<host::IHttpResponse>().get());
    }
    host::AnswerView view() {
        host::AnswerView v;
        EXPECT_TRUE(host::viewAnswer(answer.get(), v));
        return v;
    }
    std::string body() {
        const host::AnswerView v = view();
        // An answer without a body gives an empty string rather than a failure.
        return v.body ? core::read_all(v.body.get()) : std::string();
    }

    host::HostProcess process;
    // A plain pointer that holds no reference: the process declared above it has to outlive its
    // use.
    host::IStreamService* streams = nullptr;
    ComPtr<host::IResponseFactory> factory;
    ComPtr<host::ICallResponse> answer;
};

// A parser turns a bare tab or line feed in an attribute into a blank, so this value comes back
// unchanged only if the writer puts them down as character references.
constexpr std::u16string_view kNoteValue = u"a<b & \"c\" 'd'>\n\t";
// Holds what text cannot carry as it stands: markup characters, the sequence ]]>, and a carriage
// return, which a parser would otherwise fold into the line feed after it.
constexpr std::u16string_view kItemText = u"1 < 2 && 3 > 2 ]]> \"q\" \r\n \u041f\u0440\u0438\u0432\u0435\u0442 \U0001F600";

// Writes a document that needs each kind of namespace handling, checks some of its text, then
// reads that text back and expects the original names and values.
TEST_F(HostXmlStreamsTest, WrittenDocumentReadsBackWithNamesNamespacesAttributesAndText) {
    auto writer = newWriter();
    ASSERT_TRUE(writer);
    writer->writeStartElement(u"Envelope", u"urn:a");
    writer->writeNamespace(u"x", u"urn:x");
    writer->writeNamespace(u"xsi", WString(kXsi));
    // The name is given with its prefix, and the reader below finds it as "type" in the namespace
    // of xsi. The x: inside the value is plain text to both sides.
    writer->writeAttribute(u"xsi:type", u"x:T");
    writer->writeAttribute(u"note", WString(kNoteValue));
    writer->writeStartElement(u"Item", u"urn:x");  // takes the declared prefix
    writer->writeText(WString(kItemText));
    writer->writeEndElement();
    // Envelope has made urn:a the default, so an element in no namespace has to be written with
    // xmlns="", or it would be read back as part of urn:a.
    writer->writeStartElement(u"Plain", u"");  // leaves the default namespace
    writer->writeStartElement(u"Empty", u"urn:a");
    writer->writeEndElement();
    writer->writeEndElement();
    writer->writeEndElement();
    writer->close();

    EXPECT_EQ(valuesOf(view(), "Content-Type"), std::vector<std::string>{"text/xml; charset=utf-8"});
    const std::string text = body();
    EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    EXPECT_NE(text.find("<x:Item>"), std::string::npos) << text;
    EXPECT_NE(text.find("<Plain xmlns=\"\">"), std::string::npos) << text;
    EXPECT_NE(text.find("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9F\x98\x80"), std::string::npos)
        << "UTF-8 as it stands";

    auto reader = readerOf(text);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->read());
    EXPECT_EQ(reader->nodeType(), XmlNodeType::Element);
    EXPECT_EQ(reader->localName(), u"Envelope");
    EXPECT_EQ(reader->namespaceUri(), u"urn:a");
    WString value;
    EXPECT_TRUE(reader->getAttribute(u"note", u"", value));
    EXPECT_EQ(value, kNoteValue);
    EXPECT_TRUE(reader->getAttribute(u"type", WString(kXsi), value));
    EXPECT_EQ(value, u"x:T");
    EXPECT_FALSE(reader->getAttribute(u"type", u"", value));  // it has a namespace
    EXPECT_FALSE(reader->getAttribute(u"missing", u"", value));

    ASSERT_TRUE(reader->read());
    EXPECT_EQ(reader->localName(), u"Item");
    EXPECT_EQ(reader->namespaceUri(), u"urn:x");
    EXPECT_FALSE(reader->getAttribute(u"note", u"", value));  // not this element's
    // This moves the reader on to the end tag of Item, so the listing that follows begins with
    // Plain.
    EXPECT_EQ(reader->readElementText(), kItemText);
    EXPECT_EQ(reader->nodeType(), XmlNodeType::EndElement);
    EXPECT_EQ(reader->localName(), u"Item");

    const std::vector<Node> rest = readAll(reader.get());
    // Depth counts the elements around a node, and an end tag has the depth of its start. Empty is
    // reported once, without an end node, because it was written without content.
    const std::vector<Node> expected = {
        {XmlNodeType::Element, u"Plain", u"", u"", 1},
        {XmlNodeType::Element, u"Empty", u"urn:a", u"", 2},
        {XmlNodeType::EndElement, u"Plain", u"", u"", 1},
        {XmlNodeType::EndElement, u"Envelope", u"urn:a", u"", 0},
    };
    EXPECT_EQ(rest, expected);
    EXPECT_FALSE(reader->read());  // stays at the end
}

TEST_F(HostXmlStreamsTest, ReaderReportsEachKindOfNode) {
    // Covers the node kinds in one line. The line break before the first comment lies outside the
    // root and is not reported, while the blank before the last end tag is.
    auto reader = readerOf("<?xml version=\"1.0\"?>\n<!-- c --><a:r xmlns:a=\"urn:a\"><?pi x?><b/><![CDATA[<z>]]>"
                           "t&amp;u<c>in</c> </a:r>");
    // The reference &amp; does not split its text: "t&u" is one node. The element b is empty and
    // so has no end node.
    const std::vector<Node> expected = {
        {XmlNodeType::Comment, u"", u"", u" c ", 0},
        {XmlNodeType::Element, u"r", u"urn:a", u"", 0},
        {XmlNodeType::Element, u"b", u"", u"", 1},  // the processing instruction is passed over
        {XmlNodeType::CData, u"", u"", u"<z>", 1},
        {XmlNodeType::Text, u"", u"", u"t&u", 1},
        {XmlNodeType::Element, u"c", u"", u"", 1},
        {XmlNodeType::Text, u"", u"", u"in", 2},
        {XmlNodeType::EndElement, u"c", u"", u"", 1},
        {XmlNodeType::SignificantWhitespace, u"", u"", u" ", 1},
        {XmlNodeType::EndElement, u"r", u"urn:a", u"", 0},
    };
    EXPECT_EQ(readAll(reader.get()), expected);

    // The text of an element takes in the text of the elements within it.
    auto nested = readerOf("<a>x<b>y<c/>z</b><!-- no -->w</a>");
    // The pieces x, y, z and w are joined; the empty c and the comment add nothing.
    ASSERT_TRUE(nested->read());
    EXPECT_FALSE(nested->isEmptyElement());
    EXPECT_EQ(nested->readElementText(), u"xyzw");
    // The reader stops on the end tag of a itself, not on that of the inner b, so one more read
    // finds the end of the document.
    EXPECT_EQ(nested->depth(), 0);
    EXPECT_FALSE(nested->read());

    auto empty = readerOf("<a><b/></a>");
    // The first read reaches a, the second reaches b.
    ASSERT_TRUE(empty->read() && empty->read());
    EXPECT_TRUE(empty->isEmptyElement());
    // An empty element has no end tag to move to, so the next read goes straight to the end tag of
    // a.
    EXPECT_EQ(empty->readElementText(), u"");
    ASSERT_TRUE(empty->read());
    EXPECT_EQ(empty->nodeType(), XmlNodeType::EndElement);
    EXPECT_THROW(empty->readElementText(), xml2::XMLException);  // not on an element
}

TEST_F(HostXmlStreamsTest, LargeDocumentIsWrittenAndReadInPieces) {
    // An item takes at least 141 bytes: 12 for the start tag with a one-digit number, 122 for the
    // text and 7 for the end tag. 24576 of them pass the 3 MiB asked for below.
    constexpr int kItems = 24 * 1024;
    // The two-byte letter in front makes the count of bytes differ from the count of characters,
    // and lets pieces of the body end in the middle of a character.
    const WString itemText = WString(u"\u0434") + WString(120, u'x');  // 122 bytes of UTF-8
    auto writer = newWriter();
    writer->writeStartElement(u"List", u"urn:list");
    for (int i = 0; i < kItems; ++i) {
        writer->writeStartElement(u"Item", u"urn:list");
        writer->writeAttribute(u"n", core::toWString(i));
        writer->writeText(itemText);
        writer->writeEndElement();
    }
    // Most of the document has reached the body before the end.
    EXPECT_GT(answer.as<host::IHttpResponse>()->getBodyStream()->size(), 3u * 1024 * 1024 - 64 * 1024);
    writer->close();
    const std::string document = body();
    ASSERT_GT(document.size(), 3u * 1024 * 1024);

    // Kept in a variable so that its position tells how much of the body the reader has taken.
    ComPtr<core::IRandomAccessStream> requestBody = streamOf(document);
    auto reader = streams->openRequestReader(nullptr, requestWithBody(requestBody).get());
    ASSERT_TRUE(reader && reader->read());
    EXPECT_LT(requestBody->position(), 256u * 1024) << "the reader began with a small part of the body";
    int items = 0;
    bool allTexts = true;
    while (reader->read()) {
        // End tags are passed over. The start tag of List has already been read above, so each
        // element met here is an Item.
        if (reader->nodeType() != XmlNodeType::Element) continue;
        WString n;
        ASSERT_TRUE(reader->getAttribute(u"n", u"", n));
        EXPECT_EQ(n, core::toWString(items));
        // Gathered in one flag so that a fault gives one failure and not thousands. After a
        // mismatch the text is no longer read here, but the check of the node type skips it and
        // the count stays right.
        allTexts = allTexts && reader->readElementText() == itemText;
        ++items;
    }
    EXPECT_EQ(items, kItems);
    EXPECT_TRUE(allTexts);
    // At the end the body has been read to its last byte.
    EXPECT_EQ(requestBody->position(), document.size());
}

std::string temporaryFileWith(std::string_view content) {
    // The fresh UUID keeps test runs that share the temporary directory from using one file.
    const std::string path = core::temp_directory() + "/zorv-xml-entity-" + WString(core::to_string(core::create_UUID())).toUtf8();
    // The stream object is a temporary and closes the file at the end of the statement, so the
    // content is written before the path is returned.
    std::ofstream(path) << content;
    return path;
}

TEST_F(HostXmlStreamsTest, DocumentTypeDeclarationsAreRefusedAndEntitiesNeverExpand) {
    const std::string secret = temporaryFileWith("SECRET-MARKER");
    // Builds nested entities: lol1 is ten times lol, lol2 ten times lol1, and so on up to lol9,
    // which would expand to 10^9 copies or three billion characters.
    const std::string laughs = [] {
        std::string d = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
        for (int i = 1; i <= 9; ++i) {
            d += " <!ENTITY lol" + std::to_string(i) + " \"";
            // The first level refers to the plain lol, which has no number; each later level
            // refers to the one before it.
            for (int k = 0; k < 10; ++k) d += "&lol" + (i > 1 ? std::to_string(i - 1) : std::string()) + ";";
            d += "\">\n";
        }
        return d + "]>\n<lolz>&lol9;</lolz>\n";
    }();
    // After the nested entities come an external entity used in the content, an external parameter
    // entity, an external subset, and a bare declaration that stands behind a comment.
    const std::string documents[] = {
        laughs,
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + secret + "\">]><a>&x;</a>",
        "<!DOCTYPE a [<!ENTITY % p SYSTEM \"file://" + secret + "\"> %p;]><a/>",
        "<!DOCTYPE a SYSTEM \"file://" + secret + "\"><a/>",
        "<!-- first --><!DOCTYPE a><a/>",
    };
    for (const std::string& document : documents) {
        auto reader = readerOf(document);
        ASSERT_TRUE(reader);
        // Collects the values reported before the refusal, to show that neither the file's content
        // nor an expansion has come out by then.
        std::u16string seen;
        try {
            while (reader->read()) seen += reader->value();
            ADD_FAILURE() << "read to the end: " << document;
        } catch (const xml2::XMLException& e) {
            // Code 2 marks the refusal of a declaration, as distinct from code 1 for a document
            // that is not well-formed.
            EXPECT_EQ(e.code(), 2) << document << ": " << e.description().toUtf8();
            // The message could leak the file as well as the nodes could, so it is searched too.
            EXPECT_EQ(e.description().find(u"SECRET"), WString::npos) << document;
        }
        EXPECT_EQ(WString(seen).find(u"SECRET"), WString::npos) << document;
        // Already lol1 would put two copies side by side, so this text appears as soon as one
        // level is expanded.
        EXPECT_EQ(WString(seen).find(u"lollol"), WString::npos) << document;
        // The refusal is kept: reading again must not carry on behind the declaration.
        EXPECT_THROW(reader->read(), xml2::XMLException) << "a refused reader stays refused";
    }
    std::remove(secret.c_str());

    // Checks the wording separately, on the smallest document that has a declaration.
    try {
        readAll(readerOf("<!DOCTYPE a><a/>").get());
        ADD_FAILURE() << "a document type was accepted";
    } catch (const xml2::XMLException& e) {
        EXPECT_NE(e.description().find(u"document type declaration"), WString::npos) << e.description().toUtf8();
    }
}

TEST_F(HostXmlStreamsTest, MalformedDocumentsRaiseWithLineAndColumn) {
    struct Case {
        std::string_view document;
        std::int32_t line, column;
    } cases[] = {
        {"<a>\n <b>x</a>", 2, 10},        // tags do not match
        {"<a>&undefined;</a>", 1, 15},    // an entity nobody declared
        {"<a><q:b/></a>", 1, 8},          // a prefix without a namespace
        {"<a x='1' x='2'/>", 1, 15},      // an attribute twice
        {"<a>\n\n  <b>", 3, 6},           // the document ends inside
        {"text", 1, 1},                   // no element at all
        {"<a/><b/>", 1, 5},               // two roots
    };
    for (const Case& c : cases) {
        // Opening raises nothing even for these documents; the error belongs to the reading inside
        // the try.
        auto reader = readerOf(c.document);
        ASSERT_TRUE(reader);
        try {
            readAll(reader.get());
            ADD_FAILURE() << "accepted: " << c.document;
        } catch (const xml2::XMLException& e) {
            EXPECT_EQ(e.code(), 1) << c.document;
            EXPECT_EQ(e.line(), c.line) << c.document << ": " << e.description().toUtf8();
            EXPECT_EQ(e.column(), c.column) << c.document << ": " << e.description().toUtf8();
            // The position has to stand in the message as well as in the fields, since a log may
            // show only the text.
            const WString position = u"line " + core::toWString(c.line) + u", column " + core::toWString(c.column);
            EXPECT_NE(e.description().find(position), WString::npos) << e.description().toUtf8();
            EXPECT_TRUE(e.description().startsWith(u"XML error 1: the document is not well-formed"))
                << e.description().toUtf8();
        }
    }
}

TEST_F(HostXmlStreamsTest, InputBeyondTheSizeBoundRaises) {
    host::StreamServiceSettings settings;
    // The bound counts bytes of the document. It is set on a service of its own, so the one the
    // process owns keeps its settings.
    settings.maxRequestXml = 1000;
    ComPtr<host::IStreamService> bounded = host::createStreamService(settings);
    auto documentOf = [](std::size_t size) {
        std::string d = "<a>";
        // The tags take 7 bytes, 3 for the start and 4 for the end, so the result is exactly size
        // bytes long.
        d += std::string(size - 7, 'x');
        return d + "</a>";
    };
    // Three nodes: the start tag, the text and the end tag. A document of exactly 1000 bytes is
    // accepted whole.
    EXPECT_EQ(readAll(readerOf(documentOf(1000), bounded.get()).get()).size(), 3u);  // at the bound
    // 1001 is one byte over, and the larger sizes go well past the bound. The reader still opens
    // in each case, and the refusal comes while reading.
    for (std::size_t size : {1001, 5000, 100000}) {
        auto reader = readerOf(documentOf(size), bounded.get());
        try {
            readAll(reader.get());
            ADD_FAILURE() << "accepted " << size << " bytes";
        } catch (const xml2::XMLException& e) {
            EXPECT_EQ(e.code(), 3) << size;
        }
    }
}

TEST_F(HostXmlStreamsTest, RequestWithoutBodyHasNoReader) {
    // Having no body and having an empty one are ordinary cases and give a null reader; only a
    // missing request is an error.
    EXPECT_FALSE(streams->openRequestReader(nullptr, requestWithBody(nullptr).get()));
    EXPECT_FALSE(streams->openRequestReader(nullptr, requestWithBody(core::create_memory_stream()).get()));
    EXPECT_THROW(streams->openRequestReader(nullptr, nullptr), core::IllegalArgumentException);
}

// A body whose reading fails after the first bytes.
struct FailingBody final : zorvtest::TestObject<core::IRandomAccessStream> {
    std::size_t read(void* buffer, std::size_t size) override {
        // The first call gives the opening bytes, and the next one fails as a lost connection
        // would, in the middle of the document.
        if (served) throw core::IllegalStateException("test", __LINE__, __FILE__, "the connection was lost");
        served = true;
        const std::string_view start = "<a><b>";
        const std::size_t n = std::min(size, start.size());
        std::memcpy(buffer, start.data(), n);
        return n;
    }
    void write(const void*, std::size_t) override {}
    void flush() override {}
    void seek(std::uint64_t) override {}
    std::uint64_t position() const override { return 0; }
    // Reports a size above zero, because a request with an empty body gets no reader at all.
    std::uint64_t size() const override { return 1000; }
    void truncate(std::uint64_t) override {}
    bool served = false;
};

TEST_F(HostXmlStreamsTest, FailureOfTheBodyStreamComesThroughAsItself) {
    FailingBody failing;
    auto read = [&] {
        auto reader = streams->openRequestReader(nullptr, requestWithBody(ComPtr<core::IRandomAccessStream>(&failing)).get());
        readAll(reader.get());
    };
    // The caller must see the stream's own exception. As an XMLException a lost connection would
    // look like a malformed document.
    EXPECT_THROW(read(), core::IllegalStateException);
}

TEST_F(HostXmlStreamsTest, WriterRefusesWhatWouldNotBeWellFormed) {
    using Step = std::function<void(xml2::IXmlWriter&)>;
    struct Case {
        const char* what;
        // Each step starts with the root element open and its start tag not yet finished, so
        // attributes are still allowed until something else is written.
        Step step;
        // Code 5 is for a call that does not fit the writer's state or declarations, code 6 for a
        // name, character or binding that XML does not permit.
        std::int32_t code;
    } cases[] = {
        {"an attribute after text", [](auto& w) { w.writeText(u"t"); w.writeAttribute(u"a", u"1"); }, 5},
        {"a namespace after a child", [](auto& w) { w.writeStartElement(u"c", u""); w.writeEndElement(); w.writeNamespace(u"p", u"urn:p"); }, 5},
        {"a second root", [](auto& w) { w.writeEndElement(); w.writeStartElement(u"again", u""); }, 5},
        {"an end too many", [](auto& w) { w.writeEndElement(); w.writeEndElement(); }, 5},
        {"text after the root", [](auto& w) { w.writeEndElement(); w.writeText(u"t"); }, 5},
        {"an attribute twice", [](auto& w) { w.writeStartElement(u"c", u""); w.writeAttribute(u"a", u"1"); w.writeAttribute(u"a", u"2"); }, 5},
        {"a prefix declared twice", [](auto& w) { w.writeStartElement(u"c", u""); w.writeNamespace(u"p", u"urn:1"); w.writeNamespace(u"p", u"urn:2"); }, 5},
        {"an undeclared attribute prefix", [](auto& w) { w.writeStartElement(u"c", u""); w.writeAttribute(u"q:a", u"1"); w.writeEndElement(); }, 5},
        {"an element name that is no name", [](auto& w) { w.writeStartElement(u"1a", u""); }, 6},
        {"an element name with a blank", [](auto& w) { w.writeStartElement(u"a b", u""); }, 6},
        {"a qualified element name", [](auto& w) { w.writeStartElement(u"p:a", u""); }, 6},
        {"an attribute name with markup", [](auto& w) { w.writeStartElement(u"c", u""); w.writeAttribute(u"a=\"1\" b", u"1"); }, 6},
        {"an xmlns attribute", [](auto& w) { w.writeStartElement(u"c", u""); w.writeAttribute(u"xmlns:p", u"urn:p"); }, 6},
        {"a control character in text", [](auto& w) { w.writeText(u"a\u0001b"); }, 6},
        {"a lone surrogate in an attribute", [](auto& w) { w.writeStartElement(u"c", u""); w.writeAttribute(u"a", u"\xD800"); }, 6},
        {"the xml prefix rebound", [](auto& w) { w.writeStartElement(u"c", u""); w.writeNamespace(u"xml", u"urn:x"); }, 6},
        {"a prefix without a namespace", [](auto& w) { w.writeStartElement(u"c", u""); w.writeNamespace(u"p", u""); }, 6},
        {"a write after close", [](auto& w) { w.close(); w.writeText(u"t"); }, 5},
    };
    for (const Case& c : cases) {
        // A new writer for each case keeps one refusal from influencing the next.
        auto writer = newWriter();
        writer->writeStartElement(u"root", u"");
        try {
            // The case of the undeclared attribute prefix goes on to end its element, because
            // until then a namespace could still be declared for it. Only the code is checked, not
            // which call of the step raised it.
            c.step(*writer);
            ADD_FAILURE() << "accepted " << c.what;
        } catch (const xml2::XMLException& e) {
            EXPECT_EQ(e.code(), c.code) << c.what << ": " << e.description().toUtf8();
        }
    }
}

TEST_F(HostXmlStreamsTest, WriterChoosesPrefixesFromTheDeclaredNamespaces) {
    auto writer = newWriter();
    writer->writeStartElement(u"Envelope", u"urn:soap");
    // This works only because the start tag is held back until its declarations are complete;
    // written at once, Envelope could not take the prefix soap.
    writer->writeNamespace(u"soap", u"urn:soap");  // declared after the start: still the element's prefix
    writer->writeStartElement(u"Body", u"urn:soap");
    writer->writeStartElement(u"m", u"urn:m");  // undeclared: becomes the default
    writer->writeStartElement(u"n", u"urn:n");
    // The element n was to take urn:n as its default. With the default now given to urn:other, it
    // needs a made-up prefix, and ns1 is declared for it.
    writer->writeNamespace(u"", u"urn:other");  // the default is taken: a prefix of its own
    // The prefix xml is bound by the XML standard itself and needs no declaration.
    writer->writeAttribute(u"xml:lang", u"ru");
    // Four elements are open here. The innermost has no content and closes as an empty tag; the
    // other three get their end tags in order.
    writer->close();  // ends what is open
    EXPECT_EQ(body(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<soap:Envelope xmlns:soap=\"urn:soap\"><soap:Body><m xmlns=\"urn:m\">"
              "<ns1:n xmlns=\"urn:other\" xmlns:ns1=\"urn:n\" xml:lang=\"ru\"/></m></soap:Body></soap:Envelope>\n");
}

TEST_F(HostXmlStreamsTest, WriterLetGoOfUnclosedEndsTheDocument) {
    {
        // The writer is released at the end of this block without a close, and it has to end the
        // open element itself. The answer belongs to the fixture, so its body can still be read.
        auto writer = newWriter();
        writer->writeStartElement(u"a", u"");
        writer->writeText(u"t");
    }
    EXPECT_EQ(body(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>t</a>\n");

    // This also starts a new answer, so the next body() does not contain the first document.
    auto writer = newWriter();
    writer->writeStartElement(u"b", u"");
    writer->close();
    writer->close();  // a second close does nothing
    EXPECT_EQ(body(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<b/>\n");
}

TEST_F(HostXmlStreamsTest, FailureOfTheAnswerBodyComesThroughAsItself) {
    auto writer = newWriter();
    writer->writeStartElement(u"a", u"");
    answer->finish();  // the answer takes no more bytes
    // The failure may show at a write or only at the close, depending on how much the writer holds
    // back, so 100000 characters and the close stand in one statement. The exception is the body's
    // own, not an XMLException.
    EXPECT_THROW(
        {
            for (int i = 0; i < 1000; ++i) writer->writeText(WString(100, u'x'));
            writer->close();
        },
        core::IllegalStateException);
    // The failure lasts: later writes raise the same type of exception.
    EXPECT_THROW(writer->writeText(u"x"), core::IllegalStateException);
    // Letting go normally ends the document, as the test before shows. Here that would fail again,
    // and an exception must not leave the release.
    writer = nullptr;  // and letting it go raises nothing
}

TEST_F(HostXmlStreamsTest, ReadersAndWritersCarryTheTypeFactory) {
    auto reader = readerOf("<a/>");
    auto writer = newWriter();
    // Both objects go through the same checks, seen as IUnknown, so the factory source is reached
    // by query alone.
    for (ComPtr<core::IUnknown> object : {ComPtr<core::IUnknown>(reader), ComPtr<core::IUnknown>(writer)}) {
        auto source = object.as<kebo::IFactorySource>();
        ASSERT_TRUE(source);
        auto holder = source->getTypeFactoryHolder();
        ASSERT_TRUE(holder);
        auto types = holder->getTypeFactory();
        ASSERT_TRUE(types);
        // An id depends on the namespace and the name together: the same pair gives the same id
        // twice, and changing either part gives another.
        core::Guid first, again, other, sameNameElsewhere;
        EXPECT_TRUE(types->findType(u"urn:types", u"Catalog", first));
        EXPECT_TRUE(types->findType(u"urn:types", u"Catalog", again));
        EXPECT_TRUE(types->findType(u"urn:types", u"Document", other));
        EXPECT_TRUE(types->findType(u"urn:types2", u"Catalog", sameNameElsewhere));
        EXPECT_FALSE(first.isNull());
        EXPECT_EQ(first, again);
        EXPECT_NE(first, other);
        EXPECT_NE(first, sameNameElsewhere);
        core::Guid untouched = core::guid("11111111-2222-3333-4444-555555555555");
        // An empty name is not a type, and this is told by the return value and not by an
        // exception.
        EXPECT_FALSE(types->findType(u"urn:types", u"", untouched));
    }
    // The same id whichever object's factory is asked.
    core::Guid fromReader, fromWriter;
    reader.as<kebo::IFactorySource>()->getTypeFactoryHolder()->getTypeFactory()->findType(u"n", u"T", fromReader);
    writer.as<kebo::IFactorySource>()->getTypeFactoryHolder()->getTypeFactory()->findType(u"n", u"T", fromWriter);
    EXPECT_EQ(fromReader, fromWriter);

    // The extra interface is an object of its own that keeps the reader alive.
    ComPtr<core::IUnknown> extra;
    ASSERT_EQ(reader->queryInterface(kebo::kFactorySourceExtraIid, extra.putVoid()), core::kOk);
    ASSERT_TRUE(extra);
    EXPECT_NE(static_cast<void*>(extra.get()), static_cast<void*>(reader.get()));
    // From here on only the extra object refers to the reader.
    reader = nullptr;
    ComPtr<xml2::IXmlReader> back = extra.as<xml2::IXmlReader>();
    ASSERT_TRUE(back);
    // The reader has not been read before, so the first node is the root, which shows that the way
    // back leads to a working reader.
    ASSERT_TRUE(back->read());
    EXPECT_EQ(back->localName(), u"a");
}

}  // namespace
