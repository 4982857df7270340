// The download answer: byte ranges, file names for user agents, the hex-pair
// text, file errors, and the steps of an answer through the data server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FileServersFixture.h"
#include "servers/files/PontrelDataServer.h"
#include "servers/files/PontrelHelpServer.h"
#include "servers/shared/FileDownloadAnswer.h"

using namespace zorvcore;
using namespace zorvtest;
using ::testing::_;

namespace {

// Checks the download answer on two levels. The first tests call the helpers directly with tables
// of inputs: range parsing, the file name in the header, the hex-pair text and the mapping of file
// errors. The DownloadAnswerTest cases then send whole requests through the data and help servers
// over a mocked storage, and see how those pieces combine into a status, headers and a body.
TEST(DownloadByteRangeTest, ServesEverySingleRangeFormClippedToTheFile) {
    // The end of a range is cut to the last byte: 0-99 of 50 bytes ends at 49 and has 49 - 0 + 1 =
    // 50 bytes. A suffix counts from the end, so -10 of 100 starts at 90, and -200 is cut to the
    // whole file. Of several ranges only the first is served.
    const struct {
        const char* value;
        std::uint64_t total;
        // Unsatisfiable is a well-formed range that covers no byte, such as 100- of 100 bytes,
        // where the last offset is 99. A number too large for 64 bits counts as malformed, not as
        // unsatisfiable.
        ByteRangeResult result;
        std::uint64_t first, length;
    } cases[] = {
        {"bytes=0-99", 1000, ByteRangeResult::kSatisfiable, 0, 100},
        {"bytes=0-99", 50, ByteRangeResult::kSatisfiable, 0, 50},
        {"bytes=5-5", 10, ByteRangeResult::kSatisfiable, 5, 1},
        {"bytes=10-", 100, ByteRangeResult::kSatisfiable, 10, 90},
        {"bytes=-10", 100, ByteRangeResult::kSatisfiable, 90, 10},
        {"bytes=-200", 100, ByteRangeResult::kSatisfiable, 0, 100},
        {"bytes=0-99,200-299", 1000, ByteRangeResult::kSatisfiable, 0, 100},
        {"bytes= 7-8 ", 10, ByteRangeResult::kSatisfiable, 7, 2},
        {"bytes=100-", 100, ByteRangeResult::kUnsatisfiable, 0, 0},
        {"bytes=-0", 100, ByteRangeResult::kUnsatisfiable, 0, 0},
        {"bytes=0-", 0, ByteRangeResult::kUnsatisfiable, 0, 0},
        {"Bytes=0-99", 1000, ByteRangeResult::kMalformed, 0, 0},
        {"bytes=", 1000, ByteRangeResult::kMalformed, 0, 0},
        {"bytes=100", 1000, ByteRangeResult::kMalformed, 0, 0},
        {"bytes=10-3", 1000, ByteRangeResult::kMalformed, 0, 0},
        {"bytes=-", 1000, ByteRangeResult::kMalformed, 0, 0},
        {"bytes=1x-2", 1000, ByteRangeResult::kMalformed, 0, 0},
        {"bytes=99999999999999999999-", 1000, ByteRangeResult::kMalformed, 0, 0},
    };
    for (const auto& c : cases) {
        ByteRange range;
        EXPECT_EQ(parseByteRange(c.value, c.total, range), c.result) << c.value;
        // The zeros in the other rows are not expectations: the range is compared only when there
        // is one to serve.
        if (c.result != ByteRangeResult::kSatisfiable) continue;
        EXPECT_EQ(range.first, c.first) << c.value;
        EXPECT_EQ(range.length, c.length) << c.value;
    }
}

TEST(DownloadFileNameTest, FitsTheNameToTheAgentAndNeverBreaksTheHeader) {
    const WString cyrillic = u"отчёт.txt";
    // The agent picks one of three forms: quoted UTF-8 with backslash escapes for MSIE, quoted
    // percent-encoding for WebKit, and the extended filename* form for the rest. The match on MSIE
    // minds case, as the lower-case row shows. Carriage returns and line feeds are dropped from
    // the name, since either could end the header line early.
    const struct {
        const char16_t* agent;
        WString name;
        const char* expected;
    } cases[] = {
        {u"Mozilla/4.0 (compatible; MSIE 8.0)", u"untitled", "attachment; filename=\"untitled\""},
        {u"MSIE WebKit", u"a.txt", "attachment; filename=\"a.txt\""},
        {u"MSIE", u"say \"hi\"\\x.txt", "attachment; filename=\"say \\\"hi\\\"\\\\x.txt\""},
        {u"MSIE", u"a\r\nSet-Cookie: x\t.txt", "attachment; filename=\"aSet-Cookie: x.txt\""},
        {u"MSIE", cyrillic, "attachment; filename=\"\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt\""},
        {u"AppleWebKit/537.36", cyrillic,
         "attachment; filename=\"%D0%BE%D1%82%D1%87%D1%91%D1%82.txt\""},
        {u"AppleWebKit/537.36", u"a\"b\r\n.txt", "attachment; filename=\"a%22b.txt\""},
        {u"msie", cyrillic, "attachment; filename*=utf-8'en'%D0%BE%D1%82%D1%87%D1%91%D1%82.txt"},
        {u"curl/8", u"a \"b\";\n.txt", "attachment; filename*=utf-8'en'a%20%22b%22%3B.txt"},
    };
    for (const auto& c : cases) {
        // The name is appended to what the string already holds, so the disposition type has to be
        // there first.
        core::NString disposition = "attachment";
        appendDownloadFileName(disposition, c.name, c.agent);
        EXPECT_EQ(disposition, c.expected) << WString(c.agent).toUtf8();
    }
}

TEST(DownloadHexPairTest, WritesTwoCharactersPerByteAndReleasesBothStreams) {
    const struct {
        // The first row gives its length explicitly, because its leading zero byte would otherwise
        // end the string at once.
        std::string bytes;
        std::uint64_t limit;
        // Each digit is the character '0' plus the half byte, with no letters: 0x7F gives '7' and
        // 0x30 + 15 = '?'. The upper half counts as signed: 0x80 gives 0x30 - 8 = '(' and 0xFF
        // gives 0x30 - 1 = '/'.
        const char* text;
    } cases[] = {
        {std::string("\x00\x7F\x80", 3), 0, "007?(0"},
        {"\x41\xFF", 0, "41/?"},
        {"abcdef", 2, "6162"},
    };
    for (const auto& c : cases) {
        DownloadTextStream writer;
        auto body = core::create_memory_stream();
        writer.openWriter(body.get(), host::kUtf8EncodingName, true);
        auto source = downloadBytes(c.bytes);
        ComPtr<host::ITextStreamWriter> out(&writer);
        // Counted after the pointer took its reference, so one less afterwards means that the copy
        // released exactly that one.
        const int before = writer.references;
        // The result counts source bytes, not characters written. A limit of 0 means no limit; 99
        // merely exceeds the length of each row.
        EXPECT_EQ(copyStreamAsHexPairs(source, c.limit, out), std::min<std::uint64_t>(c.bytes.size(), c.limit ? c.limit : 99));
        EXPECT_FALSE(source);
        EXPECT_FALSE(out);
        EXPECT_EQ(writer.references, before - 1);
        EXPECT_EQ(writer.closes, 1);
        // Writing left the stream at its end, so it has to be rewound before the text can be read
        // back.
        body->seek(0);
        EXPECT_EQ(core::read_all(body.get()), c.text);
    }
}

TEST(DownloadFileErrorTest, MapsTheKindsOfFileErrors) {
    // A result of 0 means that the kind has no status of its own; kind 7, sent through a server
    // further down, ends as 500.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {core::kFileErrorNotFound, 404}, {core::kFileErrorPathNotFound, 404}, {core::kFileErrorStorageFailed, 404},
        {core::kFileErrorAccessDenied, 403}, {7, 0}, {core::kFileErrorInvalidValue, 0},
    };
    for (const auto& [kind, status] : cases) EXPECT_EQ(mapFileErrorToStatus(kind), status) << kind;
}

class DownloadAnswerTest : public FileServersFixture {
protected:
    void SetUp() override {
        FileServersFixture::SetUp();
        // Both servers draw on the same mocked storage, so a test chooses between them by the path
        // alone.
        bindServer<PontrelDataServer>(u"/qorib/data");
        bindServer<PontrelHelpServer>(u"/qorib/help");
    }
};

TEST_F(DownloadAnswerTest, TellsTheStorageTheClientKindAndTheExtractFlag) {
    // A request without an application name counts as a web client, and the name is matched
    // without regard to case. The extract flag is true when absent, ignores case, and may have
    // spaces around it: %201%20 decodes to a 1 between two spaces.
    const struct {
        std::vector<std::pair<std::string, std::string>> headers;
        const char* query;
        bool webClient, extract;
    } cases[] = {
        {{}, "", true, true},
        {{{"Ovra-ApplicationName", "webclient"}}, "?extract=false", true, false},
        {{{"Ovra-ApplicationName", "ThinClient"}}, "?extract=%201%20", false, true},
        {{{"Ovra-ApplicationName", "ThinClient"}}, "?extract=FALSE", false, false},
    };
    for (const auto& c : cases) {
        // The sixth argument is the client kind and the ninth the extract flag; a call with other
        // values fails the test. The expectation is cleared after each case, so it cannot answer
        // for the next one.
        EXPECT_CALL(storage, getFile(_, _, _, _, _, c.webClient, _, true, c.extract)).WillOnce(::testing::InvokeWithoutArgs(
            [] { return ComPtr<core::IUnknown>(downloadBytes("x").get()); }));
        EXPECT_EQ(get(std::string("/qorib/help/page") + c.query, c.headers).status, 200u) << c.query;
        ::testing::Mock::VerifyAndClearExpectations(&storage);
    }
}

TEST_F(DownloadAnswerTest, ABadExtractValueFailsBeforeTheFetch) {
    // Named without arguments, the expectation covers calls with whatever values, so a single
    // fetch would fail the test.
    EXPECT_CALL(storage, getFile).Times(0);
    EXPECT_NE(get("/qorib/help/page?extract=yes").status, 200u);
}

TEST_F(DownloadAnswerTest, AnswersNotModifiedWholeOrTheRange) {
    host::FileDownloadInfo info;
    // The tag is held bare here, while the requests below send it in quotes.
    info.entityTag = u"v1";
    info.fileName = u"f.bin";
    info.disposition = "inline";
    serveFile("0123456789", info);
    const struct {
        std::vector<std::pair<std::string, std::string>> headers;
        std::uint32_t status;
        const char* body;
        const char* contentRange;
    } cases[] = {
        {{{"If-None-Match", "\"v1\""}}, 304, "", ""},
        {{{"If-None-Match", "\"v0\""}}, 200, "0123456789", ""},
        {{{"Range", "bytes=2-4"}}, 206, "234", "bytes 2-4/10"},
        {{{"Range", "bytes=-3"}, {"If-None-Match", "\"v1\""}}, 206, "789", "bytes 7-9/10"},
        {{{"Range", "bytes=8-20"}}, 206, "89", "bytes 8-9/10"},
        {{{"Range", "bytes=10-"}}, 416, "", "bytes */10"},
    };
    for (const auto& c : cases) {
        const Answer a = get("/qorib/data/f", c.headers);
        EXPECT_EQ(a.status, c.status) << c.headers.front().second;
        EXPECT_EQ(a.body, c.body) << c.headers.front().second;
        EXPECT_EQ(a.header("Content-Range"), c.contentRange) << c.headers.front().second;
        if (c.status == 200 || c.status == 206) {
            EXPECT_EQ(a.header("Content-Disposition"), "inline; filename*=utf-8'en'f.bin");
        }
    }
}

TEST_F(DownloadAnswerTest, AMalformedRangeIs400AndHelpPagesIgnoreRanges) {
    serveFile("0123456789");
    // The value has no dash and is malformed, hence 400; a well-formed range past the end gives
    // 416 instead.
    EXPECT_EQ(get("/qorib/data/f", {{"Range", "bytes=5"}}).status, 400u);
    const Answer help = get("/qorib/help/f", {{"Range", "bytes=5"}});
    EXPECT_EQ(help.status, 200u);
    EXPECT_EQ(help.body, "0123456789");
}

TEST_F(DownloadAnswerTest, AnEmptyNameIsUntitled) {
    host::FileDownloadInfo info;
    info.disposition = "attachment";
    serveFile("x", info);
    // The agent is set to get the quoted form; the file name in the info was left empty.
    EXPECT_EQ(get("/qorib/help/f", {{"User-Agent", "Mozilla/4.0 (MSIE 7.0)"}}).header("Content-Disposition"),
              "attachment; filename=\"untitled\"");
}

TEST_F(DownloadAnswerTest, FileErrorsAnswerByTheirKind) {
    const std::pair<std::int32_t, std::uint32_t> cases[] = {
        {core::kFileErrorNotFound, 404}, {core::kFileErrorPathNotFound, 404}, {core::kFileErrorStorageFailed, 404},
        {core::kFileErrorAccessDenied, 403}, {7, 500},
    };
    for (const auto& [kind, status] : cases) {
        // The newest default action wins, so each round replaces the error kind of the round
        // before.
        ON_CALL(storage, getFile).WillByDefault([kind](auto&&...) -> ComPtr<core::IUnknown> {
            throw core::FileException(kind, u"f", u"refused");
        });
        EXPECT_EQ(get("/qorib/data/f").status, status) << kind;
    }
}

}  // namespace
