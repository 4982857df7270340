// The readers of data objects from JSON and the documents the infobase's
// data-object factory builds from them.
#include <gmock/gmock.h>

#include "DataReaderServices.h"
#include "DocumentJson.h"
#include "HostProcess.h"
#include "PlatformServices.h"
#include "TestObjects.h"
#include "host/Application.h"
#include "host/Login.h"

namespace {

using core::ComPtr;
using core::Guid;
using core::NString;
using ::testing::StartsWith;

// A text document of the test: it keeps the JSON it loaded.
class LoadedDocument final : public core::Counted<host::IJsonDocument> {
public:
    // Keeps the text unparsed, so a test can compare it character for character with what the
    // reader held.
    void loadJson(const NString& json) override { json_ = json; }
    NString json_;
};

// Makes the test's document for one class id and declines the others with kClassNotRegistered,
// which is how a graphical scheme comes to have no class in the tests below.
core::Result makeTestDocuments(core::RODE_Process&, const Guid& clsid, core::IUnknown* outer, const Guid& iid,
                               void** out) {
    if (clsid != host::kTextDocumentClsid) return core::kClassNotRegistered;
    return core::createInstanceOf<LoadedDocument>(outer, iid, out);
}

// Holds a process with the platform's services and opens JSON readers over texts in memory. The
// scope is entered before the services are registered, so they are set up with this process as the
// current one.
class DataReaderServiceTest : public ::testing::Test {
protected:
    DataReaderServiceTest() : scope_(&process) {
        process.registerPlatformServices();
        service = process.queryService<host::IDataReaderService>();
    }

    ComPtr<core::IRandomAccessStream> streamOf(std::string_view text) {
        // Writing leaves the position at the end, and a reader takes the text from the current
        // position, so the stream is rewound before it is handed out.
        const auto stream = core::create_memory_stream();
        stream->write(text.data(), text.size());
        stream->seek(0);
        return stream;
    }
    ComPtr<host::IDataObjectReader> open(std::string_view text, const NString& encoding = "utf-8",
                                         host::IDataObjectFactory* factory = nullptr) {
        const auto json = service->getReaderFactory(u"application/json");
        return json->openReader(streamOf(text).get(), factory, encoding, 0);
    }
    // The description of the JSON reader's refusal; "(read)" when the text is read.
    std::string refusal(std::string_view text, const NString& encoding = "utf-8") {
        // Catches only the JSON reader's own exception; one of another type escapes and fails the
        // test instead of passing for a refusal.
        try {
            open(text, encoding);
        } catch (const json::JSONReaderException& e) {
            return e.description().toUtf8();
        }
        return "(read)";
    }

    host::HostProcess process;
    // Not owned: the service belongs to the process above and must not be used after it.
    host::IDataReaderService* service = nullptr;

private:
    // Declared after process, so it is left before the process is destroyed and the current
    // process never dangles.
    zorvtest::ScopedProcess scope_;
};

TEST_F(DataReaderServiceTest, JsonAloneHasAReader) {
    ASSERT_TRUE(service);
    // Registering the reader service must leave the services registered beside it reachable.
    EXPECT_TRUE(process.queryService<host::ITypeInformationService>()) << "the reader service displaces no other";
    EXPECT_TRUE(service->getReaderFactory(u"application/json"));
    // The media type is compared without case and without its parameters. The whole name must
    // match, though: "application/jsonx" in the list below only begins like it.
    EXPECT_TRUE(service->getReaderFactory(u"Application/JSON; charset=utf-8"));
    for (const char16_t* other : {u"application/xml", u"text/plain", u"", u"application/jsonx"})
        EXPECT_FALSE(service->getReaderFactory(other)) << core::WString(other).toUtf8();
}

TEST_F(DataReaderServiceTest, AReaderHoldsTheTextFromTheStreamsPosition) {
    const auto factory = host::createKeboSource();
    const auto dataFactory = core::query<host::IDataObjectFactory>(factory.get());
    const auto stream = streamOf("skip{\"text\": \"Grüße\", \"lines\": [1, 2.5, null]}");
    // Passes over the four characters of "skip"; the reader must not go back to the start of the
    // stream.
    stream->seek(4);
    const auto reader =
        service->getReaderFactory(u"application/json")->openReader(stream.get(), dataFactory.get(), "UTF-8", 0);
    ASSERT_TRUE(reader);
    // The text comes back as it was written, with its spaces and its UTF-8 letters, not rebuilt
    // from parsed values.
    EXPECT_EQ(reader->getDocument(), "{\"text\": \"Grüße\", \"lines\": [1, 2.5, null]}");
    EXPECT_EQ(reader->getFactory().get(), dataFactory.get());
    // The three bytes EF BB BF are no part of the JSON and would otherwise stand before the first
    // bracket.
    EXPECT_EQ(open("\xEF\xBB\xBF[true]")->getDocument(), "[true]") << "a byte-order mark is dropped";
}

TEST_F(DataReaderServiceTest, TextsThatAreNoJsonAreRefused) {
    const std::string deepest =
        std::string(host::kMaxDataReaderNesting, '[') + std::string(host::kMaxDataReaderNesting, ']');
    // The greatest depth is itself allowed; one more pair of brackets, tried further down, goes
    // past it.
    EXPECT_EQ(refusal(deepest), "(read)");
    // Malformed texts are told by the byte where the parser stopped.
    for (const std::string text : {"", "   ", "{\"a\": 1", "{\"a\": 1} trailing", "[1,]", "[\"\xC3\x28\"]", "{'a': 1}"})
        EXPECT_THAT(refusal(text), StartsWith("The JSON text is not valid at byte ")) << text;
    EXPECT_EQ(refusal("[" + deepest + "]"), "The JSON text nests objects and arrays deeper than 64 levels");
    // The brackets and quotes add four bytes to a string that fills the limit by itself, so the
    // text is just too large while its JSON is well formed.
    EXPECT_EQ(refusal("[\"" + std::string(host::kMaxDataReaderTextSize, 'x') + "\"]"),
              "The JSON text is larger than 16777216 bytes");
    // The text is plain ASCII and would read the same in either encoding, so the refusal comes
    // from the encoding's name alone.
    EXPECT_EQ(refusal("[1]", "windows-1251"), "The data reader does not read texts in the encoding \"windows-1251\"");
}

// The platform's own text document, read as a save request reads it.
TEST_F(DataReaderServiceTest, ThePlatformsTextDocumentIsReadFromItsJson) {
    // A null second argument to readFrom means that no other factory is given; the type id alone
    // chooses the document.
    const auto documents = core::query<host::IDataObjectReaderFactory>(host::createKeboSource().get());
    ASSERT_TRUE(documents);
    // In the raw string \n is two characters, a JSON escape; the document must hold a real line
    // break, as the expected text below does.
    const auto text = core::query<host::ITextDocument>(
        documents->readFrom(open(R"({"text": "one\ntwo"})").get(), nullptr, host::kTextDocumentTypeId).get());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->getText(), u"one\ntwo");
    // This is valid JSON, so the reader opens it; the refusal comes later, from the document, and
    // has another exception type than the reader's.
    EXPECT_THROW(documents->readFrom(open(R"({"text": 1})").get(), nullptr, host::kTextDocumentTypeId),
                 core::IllegalArgumentException)
        << "a text that is no document of the type";
}

class JsonDocumentTest : public DataReaderServiceTest {
protected:
    // Runs after the base constructor, which has registered the platform's classes. They are
    // forgotten before the test's provider is added, so that the platform's own text document
    // cannot answer in its place.
    JsonDocumentTest() {
        // The test's text documents, and no graphical schemes, whatever the platform registers.
        process.forgetClass(host::kTextDocumentClsid);
        process.forgetClass(host::kGraphicalSchemeClsid);
        process.addClassProvider(makeTestDocuments);
        documents = core::query<host::IDataObjectReaderFactory>(host::createKeboSource().get());
    }
    ComPtr<host::IDataObjectReaderFactory> documents;
};

TEST_F(JsonDocumentTest, ADocumentTypeIsItsClassLoadedFromTheText) {
    ASSERT_TRUE(documents) << "the infobase's data-object factory reads documents";
    const auto reader = open(R"({"text": "one line"})");
    const ComPtr<core::IUnknown> value = documents->readFrom(reader.get(), nullptr, host::kTextDocumentTypeId);
    // The queried pointer is released at the end of this statement, but value still holds the
    // object, so the plain pointer stays good for the checks below.
    const auto* document = dynamic_cast<LoadedDocument*>(core::query<host::IJsonDocument>(value.get()).get());
    ASSERT_TRUE(document);
    EXPECT_EQ(document->json_, R"({"text": "one line"})");
}

TEST_F(JsonDocumentTest, OtherTypesAreNoDocumentAndAClassMissingIsTold) {
    const auto reader = open("{}");
    // A type that is no document gives null, so the caller can try something else; only a known
    // document type whose class cannot be made raises an exception, as below.
    EXPECT_FALSE(documents->readFrom(reader.get(), nullptr, core::create_UUID()));
    EXPECT_FALSE(documents->readFrom(reader.get(), nullptr, host::kTextDocumentClsid)) << "a class id is no type id";
    try {
        documents->readFrom(reader.get(), nullptr, host::kGraphicalSchemeTypeId);
        // Records a failure without throwing, so the catch below sees only what readFrom raises.
        ADD_FAILURE() << "a document without its class";
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.description(),
                  u"The platform cannot make documents of the type " + core::to_string(host::kGraphicalSchemeTypeId));
    }
}

}  // namespace
