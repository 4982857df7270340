// The request utilities shared by the resource servers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <thread>

#include "TestObjects.h"
#include "answers/CompactStringTree.h"
#include "answers/HexPairStream.h"
#include "answers/MessageException.h"
#include "answers/MethodRef.h"
#include "answers/MultiLangString.h"
#include "answers/PathJoin.h"
#include "answers/PathSegmentIterator.h"
#include "answers/PlatformObjects.h"
#include "answers/RequestValues.h"
#include "answers/ResponseCompression.h"
#include "answers/TextUtilities.h"
#include "core/Logger.h"
#include "errors/ExceptionReport.h"
#include "host/Services.h"
#include "module/ModuleLog.h"
#include "module/ModuleSettings.h"
#include "road/InfoBasePontrelSupport.h"

using namespace zorvcore;
using core::ComPtr;
using core::WString;
using ::testing::_;
using ::testing::Return;
using zorvtest::TestObject;

namespace {

// Checks the helpers for paths, header and query values, credentials, streams, compression,
// ordering, exceptions and logging, mostly with tables of input and expected result. Requests,
// streams and services are replaced by small fakes that live on the stack of a test, so code that
// takes references to them must have released these before the test ends. Helpers that look up a
// component find the fake in a test process that is put in force for the scope of the test. The
// log sink and level are global and are reset by the test that changes them.
std::vector<WString> segments(const WString& path) {
    std::vector<WString> out;
    PathSegmentIterator it(path);
    // The guard ends the loop after 100 segments, so an iterator that fails to finish shows up as
    // a wrong list and not as a hanging test.
    for (int guard = 0; guard < 100 && it.next(); ++guard) out.push_back(it.segmentText());
    return out;
}

}  // namespace

TEST(PathSegments, EveryRunBetweenSeparatorsIsOneSegment) {
    struct Case {
        const char16_t* path;
        std::vector<WString> expected;
    } cases[] = {
        {u"/qorib/login", {u"qorib", u"login"}},
        {u"a", {u"a"}},
        {u"", {}},
        {u"/", {}},
        {u"///", {}},
        {u"/a//b/", {u"a", u"b"}},
        {u"a/b", {u"a", u"b"}},
        {u"//x//y//z", {u"x", u"y", u"z"}},
    };
    for (const auto& c : cases) EXPECT_EQ(segments(c.path), c.expected) << WString(c.path).toUtf8();

    WString path = u"/qorib/login";
    PathSegmentIterator it(path);
    ASSERT_TRUE(it.next());
    // The remainder starts with the separator behind the current segment, so it can be used as a
    // path again.
    EXPECT_EQ(it.remainder(), u"/login");
    ASSERT_TRUE(it.next());
    EXPECT_FALSE(it.next());
    EXPECT_FALSE(it.next()) << "stays exhausted";
}

TEST(TextHelpers, UnquoteAndCompare) {
    // Quotes are taken off only as a pair around the whole text, and only one pair. A single quote
    // character is too short to be a pair, an opening quote without a closing one stays, and
    // quotes inside are kept: "a"b" becomes a"b.
    struct Case {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {{u"\"", u"\""}, {u"\"\"", u""}, {u"abc", u"abc"}, {u"\"abc\"", u"abc"}, {u"\"abc", u"\"abc"},
                 {u"", u""},     {u"\"a\"b\"", u"a\"b"}};
    for (const auto& c : cases) EXPECT_EQ(unquoteString(c.in), c.out) << WString(c.in).toUtf8();

    // Despite its name this is a three-way comparison: 0 means equal, and the sign tells the
    // order. Used as a condition it would be true for different texts.
    EXPECT_EQ(equalsCString(u"abc", u"abc"), 0);
    EXPECT_LT(equalsCString(u"abc", u"abd"), 0);
    EXPECT_GT(equalsCString(u"b", u"a"), 0);
}

TEST(ExtensionValues, ZoneComesFromHeaderGivenValueParameterThenConnectString) {
    // An empty header or an empty given zone passes the search on, but a z parameter that is
    // present and empty ends it: the result is then empty although the connect string holds Zn=9.
    // A value from the connect string loses its quotes, and 1%2C2 from the query is decoded to
    // 1,2.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        const char16_t* given;
        const char16_t* query;  // null: no "z" parameter
        const char16_t* expected;
    } cases[] = {
        {"header wins", {{"Ovra-ZoneInfo", "7"}, {"Ovra-ConnectString", "Zn=9;"}}, u"5", u"3", u"7"},
        {"empty header falls back to the given zone", {{"Ovra-ZoneInfo", ""}}, u"5", u"3", u"5"},
        {"parameter before the connect string", {{"Ovra-ConnectString", "Zn=9;"}}, u"", u"3", u"3"},
        {"empty parameter ends the search", {{"Ovra-ConnectString", "Zn=9;"}}, u"", u"", u""},
        {"parameter is decoded", {}, u"", u"1%2C2", u"1,2"},
        {"connect string", {{"Ovra-ConnectString", "File=\"x\";Zn=\"9\";"}}, u"", nullptr, u"9"},
        {"nothing", {}, u"", nullptr, u""},
    };
    for (const auto& c : cases) {
        zorvtest::FakeHttpRequest request;
        request.headers = c.headers;
        // An absent parameter and an empty one lead to different results, so null must not be
        // added as an empty text.
        if (c.query) request.query.add(u"z", c.query);
        EXPECT_EQ(getZoneInfo(&request, c.given), c.expected) << c.name;
    }

    zorvtest::FakeHttpRequest request;
    EXPECT_TRUE(getSafeSessionHeader(&request).empty());
    request.setHeader("Ovra-SafeSession", "1");
    EXPECT_EQ(getSafeSessionHeader(&request), u"1");
}

TEST(ExtensionValues, Credentials) {
    // The value that stands for the password when none is given; the table below expects it
    // wherever the resulting password would be empty.
    const WString os = moduleSettings().osAuthenticationPassword;
    EXPECT_EQ(os, u"#LKTNHOG#");
    const core::Guid ans = core::guid("8f0e9f5e-1c7a-4b7d-9b33-2a1f3c4d5e6f");
    // The connect string is consulted only when the request has no user, and its Pwd counts only
    // together with Usr. Quotes protect a semicolon, so "p;w" is one password. A user of two
    // blanks is not empty and is kept as it is. A malformed ans-session yields the null id and no
    // exception.
    struct Case {
        const char* name;
        const char16_t* user;
        const char16_t* password;
        std::vector<std::pair<std::string, std::string>> headers;
        WString expectedUser, expectedPassword;
        bool expectAns;
    } cases[] = {
        {"own user ignores the connect string", u"alice", u"secret", {{"Ovra-ConnectString", "Usr=bob;Pwd=x;"}},
         u"alice", u"secret", false},
        {"connect string user and password", u"", u"", {{"Ovra-ConnectString", "Usr=bob;Pwd=\"p;w\";"}}, u"bob",
         u"p;w", false},
        {"password without user is not read", u"", u"", {{"Ovra-ConnectString", "Pwd=x;"}}, u"", os, false},
        {"blank user and empty password", u"  ", u"", {}, u"  ", os, false},
        {"analytics session", u"", u"", {{"ans-session", "8f0e9f5e-1c7a-4b7d-9b33-2a1f3c4d5e6f"}}, u"", os, true},
        {"malformed analytics session", u"", u"", {{"ans-session", "nope"}}, u"", os, false},
    };
    for (const auto& c : cases) {
        zorvtest::FakeHttpRequest request;
        request.user = c.user;
        request.password = c.password;
        request.headers = c.headers;
        WString user, password;
        core::Guid ansId;
        getRequestCredentials(&request, user, password, ansId);
        EXPECT_EQ(user, c.expectedUser) << c.name;
        EXPECT_EQ(password, c.expectedPassword) << c.name;
        EXPECT_EQ(ansId, c.expectAns ? ans : core::kNullGuid) << c.name;
    }
    EXPECT_EQ(getPlatformVersionString(), u"8.3.19.1229");
}

namespace {

// A stream that hands out its bytes in reads of fixed sizes.
class ChunkedInput : public TestObject<core::IInputStream> {
public:
    ChunkedInput(std::string data, std::size_t chunk) : data_(std::move(data)), chunk_(chunk) {}
    std::size_t read(void* buffer, std::size_t size) override {
        // Gives at most chunk_ bytes however many are asked for. At the end of the data the result
        // is 0, which a reader takes as the end of the stream.
        std::size_t n = std::min({size, chunk_, data_.size() - pos_});
        std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    std::string data_;
    std::size_t chunk_, pos_ = 0;
};

class CollectingOutput : public TestObject<core::IOutputStream> {
public:
    void write(const void* data, std::size_t size) override { bytes.append(static_cast<const char*>(data), size); }
    void flush() override {}
    std::string bytes;
};

// Builds the input for decodeHexPairStream: two characters for each byte, high half first. Each
// half is added to the character 0 without a jump to letters, so 0x5C becomes 5 and 0 + 12, which
// is "5<".
std::string encodePairs(const std::string& bytes) {
    std::string text;
    for (unsigned char b : bytes) {
        // The high half is signed. For 0xAB the byte is -85, shifted by four it is -6, and six
        // below the character 0 lies *. With the low half 11 this gives "*;".
        text += static_cast<char>('0' + (static_cast<signed char>(b) >> 4));
        text += static_cast<char>('0' + (b & 0x0F));
    }
    return text;
}

std::string decode(const std::string& text, std::size_t chunk) {
    ChunkedInput input(text, chunk);
    CollectingOutput output;
    // The decoder takes these pointers by reference and clears them when done, as checked after
    // the call. The objects themselves lie on the stack and outlive the pointers.
    core::ComPtr<core::IInputStream> in(&input);
    core::ComPtr<core::IOutputStream> out(&output);
    decodeHexPairStream(in, out);
    EXPECT_FALSE(in);
    EXPECT_FALSE(out);
    return output.bytes;
}

}  // namespace

TEST(HexPairs, DecodesPairsWhateverTheReadSizes) {
    EXPECT_EQ(decode("5<", 16384), "\x5C");
    EXPECT_EQ(decode("*;", 16384), "\xAB");
    EXPECT_EQ(decode("", 16384), "");
    EXPECT_EQ(decode("5<*", 16384), "\x5C") << "a final odd byte is dropped";

    std::string bytes;
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 40000; ++i) bytes += static_cast<char>(random() & 0xFF);
    const std::string text = encodePairs(bytes);
    // Odd sizes split a pair between two reads, so the decoder has to carry the first half over.
    // 16383 and 16384 lie on both sides of a power of two, and 100000 exceeds the 80000 characters
    // of the text.
    for (std::size_t chunk : {1u, 3u, 7u, 16383u, 16384u, 100000u}) EXPECT_EQ(decode(text, chunk), bytes) << chunk;
}

TEST(HexPairs, ReleasesTheStreamsWhenAWriteFails) {
    struct FailingOutput : TestObject<core::IOutputStream> {
        void write(const void*, std::size_t) override { throw core::Exception(u"disk full"); }
        void flush() override {}
    } output;
    ChunkedInput input("5<", 2);
    core::ComPtr<core::IInputStream> in(&input);
    core::ComPtr<core::IOutputStream> out(&output);
    EXPECT_THROW(decodeHexPairStream(in, out), core::Exception);
    EXPECT_FALSE(in);
    EXPECT_FALSE(out);
    // Back to 1, the count that the stack object starts with: the failed call has kept no
    // reference.
    EXPECT_EQ(input.references, 1);
    EXPECT_EQ(output.references, 1);
}

namespace {

class MockNegotiator : public TestObject<host::ICompressionNegotiator> {
public:
    MOCK_METHOD(bool, acceptsEncoding, (const WString&, std::uint32_t), (override));
    MOCK_METHOD(std::uint32_t, negotiateEncoding, (std::uint64_t), (override));
};

}  // namespace

TEST(Compression, NegotiatorDecidesAndTheUserAgentMayRefuse) {
    zorvtest::TestProcess process;
    zorvtest::ScopedProcess scope(&process);
    MockNegotiator negotiator;
    process.addInstance(host::ICompressionNegotiator::clsid, &negotiator);

    EXPECT_CALL(negotiator, negotiateEncoding(3u)).WillRepeatedly(Return(host::kEncodingGzip));
    // Without a user agent there is nobody to ask about, so the negotiator's encoding is taken as
    // it is.
    EXPECT_CALL(negotiator, acceptsEncoding(_, _)).Times(0);
    EXPECT_EQ(negotiateResponseCompression(3, u""), host::kEncodingGzip);
    ::testing::Mock::VerifyAndClearExpectations(&negotiator);

    // The expectations were cleared above, among them the ban on acceptsEncoding, and have to be
    // set again for the calls with a user agent.
    EXPECT_CALL(negotiator, negotiateEncoding(3u)).WillRepeatedly(Return(host::kEncodingGzip));
    EXPECT_CALL(negotiator, acceptsEncoding(WString(u"old"), host::kEncodingGzip)).WillOnce(Return(false));
    EXPECT_EQ(negotiateResponseCompression(3, u"old"), host::kEncodingNone);
    EXPECT_CALL(negotiator, acceptsEncoding(WString(u"new"), host::kEncodingGzip)).WillOnce(Return(true));
    EXPECT_EQ(negotiateResponseCompression(3, u"new"), host::kEncodingGzip);
    EXPECT_EQ(negotiator.references, 1) << "every negotiator is released";

    // From here on the process offers no component at all. The helpers must then answer with no
    // encoding or a null pointer instead of raising.
    process.removeClass(host::ICompressionNegotiator::clsid);
    EXPECT_EQ(negotiateResponseCompression(3, u"new"), host::kEncodingNone) << "no negotiator: no compression";
    EXPECT_FALSE(createHashCalculator());
    EXPECT_FALSE(getComponent(core::guid("11111111-2222-3333-4444-555555555555")));
}

TEST(Paths, JoinsAndAppends) {
    // The result starts with one slash whether or not the first part brings it. Two empty parts
    // give "/", and an empty second part adds nothing.
    struct Join {
        const char16_t *a, *b, *expected;
    } joins[] = {{u"qorib", u"/debug", u"/qorib/debug"}, {u"", u"/debug", u"/debug"}, {u"/qorib", u"/x", u"/qorib/x"},
                 {u"qorib", u"", u"/qorib"},             {u"", u"", u"/"}};
    for (const auto& j : joins) EXPECT_EQ(joinPath(j.a, j.b), j.expected);

    // One slash separates path and segment whichever side brings it, and an empty path still gets
    // a leading one.
    struct Append {
        const char16_t *path, *segment, *expected;
    } appends[] = {{u"/qorib", u"/x", u"/qorib/x"}, {u"/qorib/", u"x", u"/qorib/x"}, {u"/qorib", u"x", u"/qorib/x"},
                   {u"", u"x", u"/x"}};
    for (const auto& a : appends) {
        // A copy of its own, since appendPathSegment changes the path it is given.
        WString path = a.path;
        appendPathSegment(path, a.segment);
        EXPECT_EQ(path, a.expected);
    }
}

TEST(MethodRefs, OrderDecidedByTheFirstDifferentField) {
    MethodRef base;
    base.kind = 2;
    base.firstText = u"Module";
    base.ownerName = u"Owner";
    base.firstId = core::guid("00000000-0000-0000-0000-000000000010");
    EXPECT_EQ(compareMethodDefEntry(base, base), 0);
    MethodRef same = base;
    same.firstText = u"MODULE";
    same.secondText = u"ignored";
    EXPECT_EQ(compareMethodDefEntry(base, same), 0) << "texts compare without case; the second text is not compared";

    MethodRef kind = base;
    // The kinds are compared by the sign of their 32-bit difference. 2 - 0xFFFFFFFF wraps to 3, so
    // base ranks behind a kind that is larger as a number.
    kind.kind = 0xFFFFFFFFu;
    EXPECT_GT(compareMethodDefEntry(base, kind), 0) << "wrapping difference of 2 - 0xFFFFFFFF";
    MethodRef id = base;
    id.firstId.bytes[15] = 0x20;
    EXPECT_LT(compareMethodDefEntry(base, id), 0);
    MethodRef version = base;
    // 0x80 has the top bit of a byte set and must rank above the value in base, not below it. The
    // results here are exactly -1 and 1, while the checks above look at the sign only.
    version.version[0] = 0x80;
    EXPECT_EQ(compareMethodDefEntry(base, version), -1);
    EXPECT_EQ(compareMethodDefEntry(version, base), 1);
}

TEST(CompactTree, StaysARedBlackTreeUnderInsertions) {
    CompactStringTree tree;
    // An empty tree already counts as 1, so a positive result can stand for a valid tree below.
    EXPECT_EQ(tree.validate(), 1);
    std::mt19937 random(11);
    std::set<WString> reference;
    for (int i = 0; i < 2000; ++i) {
        // At most 1500 different keys come out of 2000 draws, so at least 500 insertions meet a
        // key already present. The set tells for each one what insert has to return.
        WString key = core::toWString(static_cast<std::int64_t>(random() % 1500));
        EXPECT_EQ(tree.insert(key), reference.insert(key).second);
    }
    EXPECT_EQ(tree.size(), reference.size());
    EXPECT_GT(tree.validate(), 0);
    for (const auto& key : reference) EXPECT_TRUE(tree.contains(key));
    EXPECT_FALSE(tree.contains(u"x"));

    CompactStringTree ascending;
    // Ascending keys would turn a tree without balancing into a list. Starting at 100000 keeps all
    // keys at six digits, so their order as text is that of the numbers.
    for (int i = 0; i < 1000; ++i) ascending.insert(core::toWString(static_cast<std::int64_t>(100000 + i)));
    int height = ascending.validate();
    EXPECT_GT(height, 0);
    // Ten black nodes on a path would need at least 1023 keys, so 1000 keys allow nine, or ten if
    // the empty leaf is counted. The limit of 11 leaves room for one more.
    EXPECT_LE(height, 11) << "balanced: black height stays logarithmic";
}

TEST(SharedStrings, CopiesShareTheMapUntilOneChanges) {
    MultiLangString text;
    text.set(u"en", u"Hello");
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 1000; ++i) {
                    // Each round takes and drops a share of the same map while three other threads
                    // do so too. A count that is not atomic could free the map early or leave it
                    // behind.
                    MultiLangString copy = text;
                    EXPECT_EQ(copy.get(u"en"), u"Hello");
                }
            });
        // The threads hold text and their loop by reference, so they must end before the block
        // does and before text is used further.
        for (auto& t : threads) t.join();
    }
    MultiLangString copy = text;
    // The write has to give copy a map of its own first; en must still be found in it, and ru must
    // not appear in text.
    copy.set(u"ru", u"Privet");
    EXPECT_TRUE(text.get(u"ru").empty()) << "a change does not reach other copies";
    EXPECT_EQ(copy.get(u"en"), u"Hello");
    // Releasing null has to do nothing, so callers need no check of their own.
    SharedStringMap::release(nullptr);
}

TEST(MessageExceptions, TextFromTheRuntimeEnvironment) {
    struct Environment : TestObject<host::IRuntimeEnvironment> {
        void openConnection(ComPtr<host::IInfoBaseContext>&, const WString&, std::uint32_t, const WString&, bool,
                            std::int32_t, const host::RuntimeConnectionRecord&, bool, core::IUnknown*, std::uint32_t,
                            const host::SeanceDebugSettings&, bool, std::uint32_t, const core::Guid*, std::uint32_t,
                            std::uint32_t) override {}
        void fillRuntimeRecord(std::array<std::uint8_t, 24>&) override {}
        WString getMessageText(std::int32_t code, const WString& argument) override {
            // Both inputs show up in the text, so code 17 with 8.1 reads "message 17: 8.1" and
            // proves that they were passed through.
            return u"message " + core::toWString(code) + u": " + argument;
        }
    } environment;
    zorvtest::TestProcess process;
    zorvtest::ScopedProcess scope(&process);
    process.addService(host::IRuntimeEnvironment::iid, &environment);

    core::Exception e = makeMessageException(17, u"8.1");
    EXPECT_EQ(e.description(), u"message 17: 8.1");
    EXPECT_EQ(e.kind(), kMessageExceptionKind);
    EXPECT_EQ(e.errorCode(), 17);
    EXPECT_TRUE(e.id().isNull());
    EXPECT_TRUE(e.categories().none());

    // Code 28 is the special case: it has a fixed id and category 0, while 17 above has a null id
    // and no category. The cause is passed as an exception object and must come back as the inner
    // exception.
    core::Exception e28 = makeMessageException(28, u"", core::Exception(u"cause").exceptionObject());
    EXPECT_EQ(e28.id(), kMessageException28Id);
    EXPECT_TRUE(e28.categories().test(0));
    ASSERT_TRUE(e28.inner());
}

TEST(LogRecords, FunctionNameFirstThenTheValuesAtTheLineOfTheCall) {
    std::vector<core::LogRecord> records;
    core::RODE_LoggerBase::setSink([&](const core::LogRecord& r) { records.push_back(r); });
    // The second record is of level Debug and would not arrive at level Info, which is put back at
    // the end of the logging.
    core::RODE_LoggerBase::setLevel(core::LogLevel::Debug);
    auto& logger = core::RODE_LoggerBase::get("InfoBasePontrelSupport");
    // Must stay directly above the first log call, with no line between them, because the expected
    // line number is counted from here.
    const int line = __LINE__ + 1;
    logKeyValue(logger, core::LogLevel::Info, u"acceptRequest", u"callId", u"5");
    logTwoKeyValues(logger, core::LogLevel::Debug, u"acceptRequest", u"a", u"1", u"b", u"2");
    // The sink refers to the local records and must be removed before the test returns.
    core::RODE_LoggerBase::setSink({});
    core::RODE_LoggerBase::setLevel(core::LogLevel::Info);

    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].logger, "InfoBasePontrelSupport");
    ASSERT_EQ(records[0].properties.size(), 2u);
    EXPECT_EQ(records[0].properties[0].first, core::kRODE_LoggerFuncProp);
    EXPECT_EQ(records[0].properties[0].second, u"acceptRequest");
    EXPECT_EQ(records[0].properties[1], (std::pair<WString, WString>{u"callId", u"5"}));
    EXPECT_EQ(records[0].line, line);
    EXPECT_EQ(records[0].file, "RequestUtilitiesTest") << "the unit of the call, without folder and extension";
    // The function name comes first and then the two pairs in the order given, so index 2 holds b
    // with the value 2.
    ASSERT_EQ(records[1].properties.size(), 3u);
    EXPECT_EQ(records[1].properties[2].second, u"2");
}

TEST(LineSeparators, WritesThePlatformSeparator) {
    core::StringOutputStream out;
    // The separator is passed to the stream like a manipulator and must write carriage return and
    // line feed, both characters in this order.
    out << "name" << writeLineSeparator;
    EXPECT_EQ(out.text(), "name\r\n");
}
