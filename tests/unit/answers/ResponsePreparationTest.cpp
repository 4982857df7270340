// Handlers' XML bodies, compression through a real HTTP client, and entity tags.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "HttpFront.h"
#include "RoadFixture.h"
#include "answers/ResponsePreparation.h"
#include "answers/TextUtilities.h"
#include "road/InfoBasePontrelSupport.h"

using namespace zorvcore;
using namespace zorvtest;

namespace {

class ResponseTest : public RoadFixture {};

// Runs a command and gives back its standard output.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    // A pipe that cannot be opened gives an empty string, the same result as a command that prints
    // nothing.
    if (!pipe) return out;
    std::array<char, 4096> buffer;
    while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    // Waits for the command to end. Its exit status is dropped, so a failing command shows only
    // through missing or short output.
    pclose(pipe);
    return out;
}

}  // namespace

// Two handlers form a round trip: the first writes XML into its answer, and that body becomes the
// request of the second, which reads it. The ampersand, angle brackets and quotes force escaping,
// and the Cyrillic word checks the encoding.
TEST_F(ResponseTest, XmlWrittenByAHandlerReadsBackAsTheSameValues) {
    startSeance();
    const WString text = u"Тест <x> & \"y\"";
    server.behaviour = [&](zorv::IRequestContext* context) {
        context->getResponse()->setStatus(200);
        prepareResponse(context->getRequest(), context->getResponse());
        auto writer = openResponseXmlWriter(context);
        // ASSERT_TRUE inside the lambda leaves only the lambda. The test goes on, and the checks
        // of the answer then fail as well.
        ASSERT_TRUE(writer);
        writer->writeStartElement(u"root", u"urn:zorv:test");
        writer->writeStartElement(u"item", u"urn:zorv:test");
        writer->writeAttribute(u"name", u"a & b");
        writer->writeText(text);
        writer->writeEndElement();
        writer->writeEndElement();
        writer->close();
    };
    Answer written = send("GET", "/qorib/test/write", seance);
    ASSERT_EQ(written.status, 200u);
    EXPECT_NE(written.header("Content-Type").find("text/xml"), std::string::npos);

    // Filled by the second handler through reference capture and compared after the request, so
    // they must outlive it.
    WString name, value, namespaceUri;
    server.behaviour = [&](zorv::IRequestContext* context) {
        auto reader = openRequestXmlReader(context);
        ASSERT_TRUE(reader);
        while (reader->read()) {
            // The root element is passed over. The attribute is taken while the reader still
            // stands on the start of the item element, before its text is read.
            if (reader->nodeType() == xml2::XmlNodeType::Element && reader->localName() == u"item") {
                namespaceUri = reader->namespaceUri();
                reader->getAttribute(u"name", {}, name);
                value = reader->readElementText();
            }
        }
        context->getResponse()->setStatus(204);
    };
    auto body = core::create_memory_stream();
    core::write_all(body.get(), written.body);
    // Writing leaves the stream at its end; without the rewind the reader would find no document.
    body->seek(0);
    // This request carries a body and a content type, so it goes straight to acceptRequest()
    // instead of through send().
    host::RequestData data{"POST", "/qorib/test/read", {{"Content-Type", "text/xml"}}, body, "127.0.0.1"};
    auto request = host::createHttpRequest(std::move(data));
    ComPtr<core::IUnknown> result;
    infoBaseService().acceptRequest(result, &handler, request.get(), factory.get(), seance, 99);
    EXPECT_EQ(viewOf(result.get()).status, 204u);
    EXPECT_EQ(name, u"a & b");
    EXPECT_EQ(value, text);
    EXPECT_EQ(namespaceUri, u"urn:zorv:test");
}

// The handler writes the document whatever the status is. An empty body with 304 therefore shows
// that the body is dropped outside the handler.
TEST_F(ResponseTest, MatchingEntityTagAnswers304WithoutBody) {
    startSeance();
    const WString tag = u"0123456789abcdef0123456789abcdef";
    server.behaviour = [&](zorv::IRequestContext* context) {
        auto* request = context->getRequest();
        // The header carries the tag in quotes while `tag` is held bare, so the quotes come off
        // before comparing. The first request has no such header, compares unequal and gets 200.
        bool unchanged = unquoteString(request->getIfNoneMatch()) == tag;
        context->getResponse()->setStatus(unchanged ? 304 : 200);
        ResponseCachePolicy policy(1033, 0);
        prepareResponse(request, context->getResponse(), &tag, &policy);
        core::write_all(context->getResponse()->getBodyStream().get(), "the document");
    };
    Answer fresh = send("GET", "/qorib/test/x", seance);
    EXPECT_EQ(fresh.status, 200u);
    EXPECT_EQ(fresh.header("ETag"), "\"0123456789abcdef0123456789abcdef\"");
    EXPECT_EQ(fresh.body, "the document");

    Answer unchanged = send("GET", "/qorib/test/x", seance, {{"If-None-Match", "\"0123456789abcdef0123456789abcdef\""}});
    EXPECT_EQ(unchanged.status, 304u);
    EXPECT_TRUE(unchanged.body.empty());
}

TEST_F(ResponseTest, CompressedAnswerIsDecompressedByARealClient) {
    // The test drives the curl program, so without it there is nothing to check and the test is
    // skipped.
    if (run("command -v curl").empty()) GTEST_SKIP() << "curl is not installed";
    std::string document;
    // Makes 68,890 bytes: 31 fixed characters in each of the 2000 lines, plus 6,890 digits.
    for (int i = 0; i < 2000; ++i) document += "line " + std::to_string(i) + " of a compressible answer\n";
    server.behaviour = [&](zorv::IRequestContext* context) {
        context->getResponse()->setStatus(200);
        context->getResponse()->setContentType(u"text/plain", u"utf-8");
        prepareResponse(context->getRequest(), context->getResponse());
        core::write_all(context->getResponse()->getBodyStream().get(), document);
    };
    zorvhost::HttpFront::Settings settings;
    // Port 0 lets the system choose a free port; front.port() is therefore read only after
    // start().
    settings.port = 0;
    zorvhost::HttpFront front(settings, zorvhost::Publication{},
                              [&](host::IHttpRequest* request, host::IResponseFactory* responseFactory) {
                                  ComPtr<core::IUnknown> result;
                                  infoBaseService().acceptRequest(result, &handler, request, responseFactory,
                                                                  core::kNullGuid, 1);
                                  return result;
                              });
    front.start();
    const std::string url = "http://127.0.0.1:" + std::to_string(front.port()) + "/qorib/test/big";
    // Sends the encoding header by hand, prints the headers and discards the body, so curl does
    // not decompress anything here.
    std::string headers = run("curl -s -D - -o /dev/null -H 'Accept-Encoding: gzip' --max-time 20 " + url);
    EXPECT_NE(headers.find("Content-Encoding: gzip"), std::string::npos) << headers;
    // With --compressed curl offers the encodings itself and unpacks the answer, so the output
    // must equal the original text.
    std::string body = run("curl -s --compressed --max-time 20 " + url);
    front.stop();
    // Compared as a condition so that a failure prints the size and the first 200 bytes, not both
    // documents.
    EXPECT_TRUE(body == document) << "body of " << body.size() << " bytes: " << body.substr(0, 200);
}
