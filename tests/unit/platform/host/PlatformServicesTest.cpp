// The platform's services as the host process publishes them: message
// texts, digests, compression, exception reports, runtime texts, query
// texts, call targets and the process language.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "HostProcess.h"
#include "PlatformServices.h"
#include "components/Kebo.h"
#include "components/Xml.h"
#include "core/Logger.h"
#include "host/Services.h"

namespace {

using core::ComPtr;
using core::WString;

// Tests the services a host process publishes, reaching them only through their interfaces. The
// constructor registers the services on the fixture's own process, and GoogleTest builds a new
// fixture for every test, so counters and settings kept in the process start afresh. Shared
// services come from queryService by way of service(), while createObject makes objects by class
// id, some of them with state of their own. The logger's level and sink are static and outlive a
// test, so a test that changes them has to put them back.
class HostServicesTest : public ::testing::Test {
protected:
    HostServicesTest() { process.registerPlatformServices(); }

    template <class I>
    I& service() {
        I* s = process.queryService<I>();
        // EXPECT is used because the ASSERT macros return void and would not compile in a function
        // that returns a reference.
        EXPECT_NE(s, nullptr);
        return *s;
    }

    host::HostProcess process;
};

// The expected text is the status phrase, then the method and path, then the caller's message, and
// an empty part is dropped together with its colon. Method 3 comes out as GET and 11 as POST.
// Positive statuses show their number; -5, -2 and 0 have wordings without one. Unlisted codes
// still get a text: 599 becomes "Unexpected Status" and -99 an internal error that shows the
// number.
TEST_F(HostServicesTest, StatusMessagesOfFailedRequests) {
    auto& messages = service<host::IPontrelMessageService>();
    struct Case {
        std::int32_t status;
        std::uint32_t method;
        std::u16string_view path, message, text;
    } cases[] = {
        {404, 3, u"/x", u"", u"404 Not Found: GET /x"},
        {404, 3, u"/x", u"no such form", u"404 Not Found: GET /x: no such form"},
        {405, 11, u"/qorib/logout", u"", u"405 Method Not Allowed: POST /qorib/logout"},
        {-5, 11, u"/qorib/data", u"", u"The request cannot be repeated: POST /qorib/data"},
        {-2, 3, u"/a", u"", u"The call produced no result: GET /a"},
        {0, 3, u"/a", u"", u"Request failed: GET /a"},
        {500, 0xFFFFFFFFu, u"", u"boom", u"500 Internal Server Error: boom"},  // no request
        {599, 3, u"/a", u"", u"599 Unexpected Status: GET /a"},
        {-99, 3, u"/a", u"", u"Internal error -99: GET /a"},
    };
    // EXPECT lets the remaining cases run after a mismatch, and the streamed status tells which
    // case failed.
    for (const Case& c : cases)
        EXPECT_EQ(messages.formatMessage(c.status, c.method, WString(c.path), WString(c.message)), c.text)
            << c.status;
}

// Without a request the phrases stay the same as in formatMessage; only the method and path are
// absent.
TEST_F(HostServicesTest, StatusTextsAlone) {
    auto& messages = service<host::IPontrelMessageService>();
    EXPECT_EQ(messages.formatStatusMessage(400, u""), u"400 Bad Request");
    EXPECT_EQ(messages.formatStatusMessage(406, u"no infobase"), u"406 Not Acceptable: no infobase");
    EXPECT_EQ(messages.formatStatusMessage(-5, u""), u"The request cannot be repeated");
    EXPECT_EQ(messages.formatStatusMessage(0, u""), u"Request failed");
}

// The message services can be had in two ways, as the published service or as an object created by
// class id, and both must produce texts.
TEST_F(HostServicesTest, MessageServicesAreCreatableByClassIdToo) {
    auto messages = process.createObject<host::IPontrelMessageService>(host::IPontrelMessageService::clsid);
    ASSERT_TRUE(messages);
    EXPECT_EQ(messages->formatStatusMessage(403, u""), u"403 Forbidden");
    EXPECT_TRUE(process.createObject<xml2::IXmlMessageService>(xml2::IXmlMessageService::clsid));
    EXPECT_TRUE(process.createObject<kebo::IKeboMessageService>(kebo::IKeboMessageService::clsid));
}

TEST_F(HostServicesTest, XmlMessages) {
    auto& xml = service<xml2::IXmlMessageService>();
    // The code is part of the text in every case. -6 has a phrase of its own, while 7 has none and
    // leaves just the number.
    EXPECT_EQ(xml.formatMessage(-6, u""), u"XML error -6: value conversion failed");
    EXPECT_EQ(xml.formatMessage(-6, u"abc"), u"XML error -6: value conversion failed: abc");
    EXPECT_EQ(xml.formatMessage(7, u""), u"XML error 7");
}

// A reader that only tells its position.
struct FixedReader final : xml2::IXmlReader {
    // Refuses every interface, and clears the out pointer first so that the caller is not left
    // with a stale one.
    core::Result queryInterface(const core::Guid&, void** out) override {
        *out = nullptr;
        return core::kNoInterface;
    }
    // The count is fixed at 1 because the reader lives on the test's stack: release must not
    // delete it, and it has to outlive its user.
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    std::int32_t lineNumber() override { return 3; }
    std::int32_t columnNumber() override { return 14; }
    bool read() override { return false; }
    xml2::XmlNodeType nodeType() override { return xml2::XmlNodeType::None; }
    WString localName() override { return {}; }
    WString namespaceUri() override { return {}; }
    WString value() override { return {}; }
    bool isEmptyElement() override { return false; }
    std::int32_t depth() override { return 0; }
    bool getAttribute(const WString&, const WString&, WString&) override { return false; }
    WString readElementText() override { return {}; }
};

TEST_F(HostServicesTest, DataObjectMessages) {
    auto& kebo = service<kebo::IKeboMessageService>();
    FixedReader reader;
    // A reader takes precedence over the plain number, so 99 does not appear. Without a reader the
    // number is all there is, and 120 becomes "position 120".
    EXPECT_EQ(kebo.describePosition(&reader, 99), u"line 3, column 14");
    EXPECT_EQ(kebo.describePosition(nullptr, 120), u"position 120");
    // The second argument is a position as describePosition words it. When it is empty, the " at
    // ..." ending goes too.
    EXPECT_EQ(kebo.formatMessage(11, u"line 3, column 14"),
              u"Data object error 11: the value cannot be read at line 3, column 14");
    EXPECT_EQ(kebo.formatMessage(11, u""), u"Data object error 11: the value cannot be read");
}

TEST_F(HostServicesTest, Md5Digests) {
    struct Case {
        std::string_view bytes;
        std::u16string_view hex;
    } cases[] = {
        {"", u"d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", u"900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", u"9e107d9d372bb6826bd81d3542a419d6"},
    };
    for (const Case& c : cases) {
        // A calculator accumulates what it is given, so each case needs a new one. The first case
        // adds zero bytes and must still give the digest of empty input.
        auto hash = process.createObject<host::IHashCalculator>(host::IHashCalculator::clsid);
        ASSERT_TRUE(hash);
        hash->addBytes(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(core::to_hex(hash->getDigest()), c.hex);
    }
    // Texts count by their UTF-8 bytes and may come in pieces.
    auto text = process.createObject<host::IHashCalculator>(host::IHashCalculator::clsid);
    // Split after "brown ", the sentence must give the same digest as the third case above, so
    // state carries over between calls and nothing is put between the pieces.
    text->addText(u"The quick brown ");
    text->addText(u"fox jumps over the lazy dog");
    EXPECT_EQ(core::to_hex(text->getDigest()), u"9e107d9d372bb6826bd81d3542a419d6");
    auto cyrillic = process.createObject<host::IHashCalculator>(host::IHashCalculator::clsid);
    // U+0434 is binary 10000 110100, which UTF-8 packs as 110 10000 and 10 110100, that is D0 B4.
    // Hashing the UTF-16 units instead would give another digest.
    cyrillic->addText(u"\u0434");  // UTF-8 D0 B4
    auto bytes = process.createObject<host::IHashCalculator>(host::IHashCalculator::clsid);
    // The length is given as 2 so that the literal's closing zero is not hashed.
    bytes->addBytes("\xD0\xB4", 2);
    EXPECT_EQ(cyrillic->getDigest(), bytes->getDigest());
}

TEST_F(HostServicesTest, EachMemoryStreamMadeByClassIdIsNewAndEmpty) {
    auto first = process.createObject<core::IRandomAccessStream>(core::kMemoryStreamClsid);
    auto second = process.createObject<core::IRandomAccessStream>(core::kMemoryStreamClsid);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    core::write_all(first.get(), "bytes");
    // Writing leaves the position behind the last byte, so the stream is rewound before reading.
    first->seek(0);
    EXPECT_EQ(core::read_all(first.get()), "bytes");
    // Had both objects shared one buffer, the bytes written through the first would show up here.
    EXPECT_EQ(core::read_all(second.get()), "");
}

TEST(HostDigest, HexIsLowerCaseHighNibbleFirst) {
    // The braces zero the array, so the 13 bytes not set below give the 26 zeros in the middle of
    // the text.
    std::array<std::uint8_t, 16> digest{};
    digest[0] = 0xAB;
    // 0x0F must become "0f": this catches both a lost leading zero and swapped nibbles.
    digest[1] = 0x0F;
    digest[15] = 0xF0;
    EXPECT_EQ(core::to_hex(digest), u"ab0f00000000000000000000000000f0");
}

TEST_F(HostServicesTest, CompressionNegotiation) {
    auto& negotiator = service<host::ICompressionNegotiator>();
    // The argument is a set of flags. With both set gzip wins over deflate, and with none set the
    // answer is no encoding.
    EXPECT_EQ(negotiator.negotiateEncoding(host::kAcceptGzip | host::kAcceptDeflate), host::kEncodingGzip);
    EXPECT_EQ(negotiator.negotiateEncoding(host::kAcceptDeflate), host::kEncodingDeflate);
    EXPECT_EQ(negotiator.negotiateEncoding(0), host::kEncodingNone);
    EXPECT_TRUE(negotiator.acceptsEncoding(u"Mozilla/5.0 (X11; Linux x86_64)", host::kEncodingGzip));
    // The answer also depends on the user agent: this one is refused gzip but still accepts an
    // unencoded answer.
    EXPECT_FALSE(negotiator.acceptsEncoding(u"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", host::kEncodingGzip));
    EXPECT_TRUE(negotiator.acceptsEncoding(u"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", host::kEncodingNone));
}

TEST_F(HostServicesTest, ExceptionReportsAreLoggedAtDebugLevel) {
    std::vector<core::LogRecord> records;
    // The previous level is saved because it is shared by all loggers and later tests would
    // inherit the change.
    const core::LogLevel level = core::RODE_LoggerBase::level();
    core::RODE_LoggerBase::setLevel(core::LogLevel::Debug);
    core::RODE_LoggerBase::setSink([&](const core::LogRecord& r) { records.push_back(r); });

    auto& context = service<host::IProcessContextService>();
    context.reportException(core::Exception(u"disk full"), 42, "PontrelInfoBaseImpl", false);

    // The sink refers to the local vector, so it is removed here, before the first ASSERT: a
    // failing ASSERT leaves the test at once and would leave the sink pointing at a dead object.
    core::RODE_LoggerBase::setSink({});
    core::RODE_LoggerBase::setLevel(level);

    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].logger, "ProcessContextService");
    EXPECT_EQ(records[0].level, core::LogLevel::Debug);
    EXPECT_EQ(records[0].line, 42);
    EXPECT_EQ(records[0].file, "PontrelInfoBaseImpl");
    // Only the presence of the description is checked, so the record may word the exception with
    // more text around it.
    EXPECT_NE(records[0].exception.find(u"disk full"), WString::npos);

    // The reports are a second interface of the same service object. The count is exactly 1
    // because the service belongs to this test's process.
    auto reports = core::query<host::IProcessContextReports>(&context);
    ASSERT_TRUE(reports);
    EXPECT_EQ(reports->reportCount(), 1u);
    EXPECT_NE(reports->lastReportedDescription().find(u"disk full"), WString::npos);
}

TEST_F(HostServicesTest, RuntimeMessageTexts) {
    auto& runtime = service<host::IRuntimeEnvironment>();
    EXPECT_EQ(runtime.getMessageText(1, u"x.txt"), u"Operation failed: x.txt");
    // An argument that looks like a format specifier must come out unchanged, so the argument is
    // not itself used as a format.
    EXPECT_EQ(runtime.getMessageText(1, u"%s"), u"Operation failed: %s");
    // An id without a text falls back to the number, followed by the argument if there is one.
    EXPECT_EQ(runtime.getMessageText(424242, u"arg"), u"Message 424242: arg");
    EXPECT_EQ(runtime.getMessageText(424242, u""), u"Message 424242");
}

TEST_F(HostServicesTest, QueryTextsArePercentEncoded) {
    auto& streams = service<host::IStreamService>();
    core::ParamMap params;
    // Parameters keep the order in which they were added, so b stays ahead of a&b. Separators
    // inside names and values are escaped, & as %26 and = as %3D, and a space becomes %20, not a
    // plus sign.
    params.add(u"b", u"1 2");
    params.add(u"a&b", u"x=y");
    params.add(u"\u0434", u"");
    // The old content shows that the text is replaced, not appended to; the empty map below must
    // likewise clear it.
    WString text = u"old";
    streams.buildQueryText(text, params, host::CharConverter::Utf8);
    EXPECT_EQ(text, u"b=1%202&a%26b=x%3Dy&%D0%B4=");
    streams.buildQueryText(text, core::ParamMap(), host::CharConverter::Utf8);
    EXPECT_EQ(text, u"");
}

TEST_F(HostServicesTest, ManagedApplicationGivesTextsInThePlatformLanguages) {
    auto& targets = service<host::ICallTargetService>();
    // A null argument is accepted and yields no serializers.
    EXPECT_FALSE(targets.getCallSerializers(nullptr));
    auto target = core::query<host::ICallTarget>(targets.getCallTarget(nullptr).get());
    ASSERT_TRUE(target);
    auto application = core::query<host::IManagedApplication>(target->getManagedApplication().get());
    ASSERT_TRUE(application);

    using Translations = std::map<WString, WString>;
    // The result has a fixed slot for each platform language. Keys match regardless of case, so
    // "RU" fills the second slot; a missing language leaves its slot empty, and "de" has no slot
    // and is ignored.
    struct Case {
        Translations translations;
        std::vector<WString> texts;  // English, Russian
    } cases[] = {
        {{{u"en", u"File"}, {u"ru", u"\u0424\u0430\u0439\u043b"}}, {u"File", u"\u0424\u0430\u0439\u043b"}},
        {{{u"en", u"File"}}, {u"File", u""}},
        {{{u"RU", u"\u0424\u0430\u0439\u043b"}, {u"de", u"Datei"}}, {u"", u"\u0424\u0430\u0439\u043b"}},
        {{}, {u"", u""}},
    };
    for (const Case& c : cases) {
        // The leftover entry must disappear: the call replaces the vector's content.
        std::vector<WString> texts = {u"left over"};
        application->getLanguageTexts(c.translations, texts);
        EXPECT_EQ(texts, c.texts);
    }
}

TEST(HostProcessLanguage, IndexInThePlatformLanguageList) {
    host::HostProcess process;
    EXPECT_EQ(process.currentLanguageIndex(), 0u);  // English unless set
    struct Case {
        std::u16string_view language;
        std::uint32_t index;
    } cases[] = {{u"en", 0}, {u"ru", 1}, {u"RU", 1}, {u"de", 0}, {u"", 0}, {u"ru_RU", 0}};
    // All cases run on one process, so each setting must override the one before: "de" after "RU"
    // has to bring the index back from 1 to 0. Case does not matter, but the whole name must
    // match, which is why "ru_RU" gives 0.
    for (const Case& c : cases) {
        process.setCurrentLanguage(WString(c.language));
        // Reading through the base class checks that code which knows only the base type gets the
        // host's index.
        const core::RODE_Process& base = process;
        EXPECT_EQ(base.currentLanguageIndex(), c.index) << WString(c.language).toUtf8();
    }
}

}  // namespace
