// The host's answer object: headers, cookies, cache policy, body spooling,
// storage and the view the front sends.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "HttpAnswer.h"
#include "core/Exception.h"
#include "core/Streams.h"

namespace {

using core::ComPtr;
using core::WString;
using host::AnswerView;
using host::ICallResponse;
using host::IHttpResponse;

// Collects the values of every line with this name, ignoring case and keeping their order. An
// empty vector means the header is absent, while a header with an empty value gives one empty
// string.
std::vector<std::string> valuesOf(const AnswerView& view, std::string_view name) {
    std::vector<std::string> values;
    for (const auto& [n, v] : view.headers)
        if (core::compareNoCase(n, name) == 0) values.push_back(v);
    return values;
}

// A view without a body stream reads as an empty string, so tests needn't tell a missing body from
// an empty one.
std::string bodyOf(const AnswerView& view) { return view.body ? core::read_all(view.body.get()) : std::string(); }

class HostAnswerTest : public ::testing::Test {
protected:
    // Replaces both the factory and the current answer, so a test can call it once per table row.
    // The settings go to the factory, which is why each new set of them needs a new one.
    ComPtr<IHttpResponse> newAnswer(host::AnswerSettings settings = {}) {
        factory = host::createResponseFactory(settings);
        answer = factory->newAnswer();
        return answer.as<IHttpResponse>();
    }
    // Without an argument it views the current answer. Each call fills a fresh AnswerView, so
    // nothing from an earlier view can linger in the result.
    AnswerView view(core::IUnknown* object = nullptr) {
        AnswerView v;
        EXPECT_TRUE(host::viewAnswer(object ? object : answer.get(), v));
        return v;
    }
    // Gives the first value only, and can't tell a missing header from an empty one; tests that
    // care use valuesOf.
    std::string header(std::string_view name) {
        const auto values = valuesOf(view(), name);
        return values.empty() ? std::string() : values.front();
    }

    ComPtr<host::IResponseFactory> factory;
    ComPtr<ICallResponse> answer;
};

TEST_F(HostAnswerTest, AnswersItsInterfaces) {
    auto response = newAnswer();
    EXPECT_TRUE(response.as<core::IUnknown>());
    EXPECT_TRUE(response.as<ICallResponse>());
    EXPECT_TRUE(response.as<host::IAnswerObject>());
    EXPECT_EQ(response.as<host::IAnswerObject>()->getCompressionLevel(), 0);
    // Zero means that no status has been set yet.
    EXPECT_EQ(response->getStatus(), 0u);
    EXPECT_EQ(view().status, 0u);
}

TEST_F(HostAnswerTest, ViewRefusesForeignObjects) {
    newAnswer();
    AnswerView v;
    // The factory is a valid object of the host but not an answer, so the view must refuse it by
    // its kind and not just check for null.
    EXPECT_FALSE(host::viewAnswer(factory.get(), v));
    EXPECT_FALSE(host::viewAnswer(nullptr, v));
    // Any interface of the answer will do, not just the one the factory returned.
    EXPECT_TRUE(host::viewAnswer(answer.as<host::IAnswerObject>().get(), v));
}

TEST_F(HostAnswerTest, HeadersReplaceAddAndKeepOrder) {
    auto r = newAnswer();
    r->setStatus(201);
    r->setContentType(u"text/plain", u"utf-8");
    r->setHeader("X-One", u"1");
    r->setHeaderNarrow("x-one", "2");  // replaces, compared without regard to case
    // The wide and the narrow setter reach the same header, so the second call replaces "/a" by
    // "/b" and leaves one Location line.
    r->setHeaderValueById(host::kHeaderLocation, u"/a");
    r->setHeaderById(host::kHeaderLocation, "/b");
    // Adding keeps earlier lines of the same name where setting would replace them, hence two
    // Content-Disposition lines below.
    r->addHeaderById(host::kHeaderContentDisposition, "attachment");
    r->addHeaderById(host::kHeaderContentDisposition, "inline");
    r->setHeaderById(host::kHeaderSetCookie, "a=1");
    r->setHeaderById(host::kHeaderSetCookie, "b=2");  // each Set-Cookie adds a line
    // The Cyrillic letter U+0434 must go out as UTF-8, the two bytes D0 B4 in the expected list.
    r->setNamedValue(u"X-Named", u"\u0434");
    r->setContentEncoding(host::kEncodingGzip);

    const AnswerView v = view();
    EXPECT_EQ(v.status, 201u);
    EXPECT_EQ(v.contentEncoding, host::kEncodingGzip);
    // The list pins order and spelling too: a replaced header keeps its place and its first
    // spelling, so "x-one" shows as X-One. The encoding travels in its own field and gives no line
    // here. With no policy set, the view puts the default cache lines last.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Content-Type", "text/plain; charset=utf-8"},
        {"X-One", "2"},
        {"Location", "/b"},
        {"Content-Disposition", "attachment"},
        {"Content-Disposition", "inline"},
        {"Set-Cookie", "a=1"},
        {"Set-Cookie", "b=2"},
        {"X-Named", "\xD0\xB4"},
        {"Cache-Control", "private, no-store"},
        {"Expires", "0"},
    };
    EXPECT_EQ(v.headers, expected);
}

TEST_F(HostAnswerTest, ContentTypeWithoutCharset) {
    // An empty charset must leave out the whole "; charset=" part, not print it without a value.
    newAnswer()->setContentType(u"application/json", u"");
    EXPECT_EQ(header("Content-Type"), "application/json");
}

TEST_F(HostAnswerTest, CookieAttributes) {
    // A lifetime of -1 leaves out Max-Age, while 0 is a real value and is written as Max-Age=0.
    // The last row passes 0xFFFFFFFF, which is -1 as a signed 32-bit number and must behave the
    // same.
    struct Case {
        bool secure;
        std::int32_t lifetime;
        const char* line;
    } cases[] = {
        {false, -1, "sid=abc; Path=/app; HttpOnly; SameSite=Lax"},
        {false, 3600, "sid=abc; Path=/app; HttpOnly; SameSite=Lax; Max-Age=3600"},
        {false, 0, "sid=abc; Path=/app; HttpOnly; SameSite=Lax; Max-Age=0"},
        {true, -1, "sid=abc; Path=/app; HttpOnly; SameSite=Lax; Secure"},
        {true, 60, "sid=abc; Path=/app; HttpOnly; SameSite=Lax; Secure; Max-Age=60"},
        {false, static_cast<std::int32_t>(0xFFFFFFFFu), "sid=abc; Path=/app; HttpOnly; SameSite=Lax"},
    };
    for (const Case& c : cases) {
        host::AnswerSettings settings;
        settings.secureCookies = c.secure;
        // A new answer for each row, because Set-Cookie lines add up and the comparison expects
        // exactly one.
        newAnswer(settings)->setCookie(u"/app", u"sid", u"abc", c.lifetime);
        EXPECT_EQ(valuesOf(view(), "Set-Cookie"), std::vector<std::string>{c.line});
    }
}

TEST_F(HostAnswerTest, RefusesCookiesAndHeadersThatCouldInjectLines) {
    auto r = newAnswer();
    // Separators, blanks and line breaks are refused in values and names alike, as they would end
    // the cookie or start another header line. A name must also be non-empty and free of "=",
    // which divides name from value.
    const std::pair<std::u16string_view, std::u16string_view> badCookies[] = {
        {u"sid", u"a;b"}, {u"sid", u"a,b"}, {u"sid", u"a b"}, {u"sid", u"a\r\nSet-Cookie: x=1"},
        {u"s;d", u"1"},   {u"s\nd", u"1"},  {u"", u"1"},      {u"s=d", u"1"},
    };
    for (const auto& [name, value] : badCookies)
        EXPECT_THROW(r->setCookie(u"/", WString(name), WString(value), -1), core::IllegalArgumentException)
            << WString(name).toUtf8() << " / " << WString(value).toUtf8();
    // The path goes into the same line, so a semicolon in it would add an attribute of the
    // caller's choosing.
    EXPECT_THROW(r->setCookie(u"/; Domain=evil", u"sid", u"1", -1), core::IllegalArgumentException);

    // Each way of setting a header is tried by itself, since a check in one setter says nothing
    // about the others. A lone CR or a lone LF is refused as well as the pair.
    EXPECT_THROW(r->setHeader("X-A", u"1\r\nX-B: 2"), core::IllegalArgumentException);
    EXPECT_THROW(r->setHeaderNarrow("X-A", "1\nX-B: 2"), core::IllegalArgumentException);
    EXPECT_THROW(r->setHeaderById(host::kHeaderLocation, "/a\r\n"), core::IllegalArgumentException);
    EXPECT_THROW(r->setHeaderValueById(host::kHeaderLocation, u"/a\r"), core::IllegalArgumentException);
    EXPECT_THROW(r->addHeaderById(host::kHeaderSetCookie, "a=1\r\nX: y"), core::IllegalArgumentException);
    EXPECT_THROW(r->setNamedValue(u"X-N", u"a\nb"), core::IllegalArgumentException);
    // Names are held to stricter rules than values: a blank or a colon is enough for refusal.
    EXPECT_THROW(r->setHeader("X A", u"1"), core::IllegalArgumentException);
    EXPECT_THROW(r->setHeader("X:A", u"1"), core::IllegalArgumentException);
    EXPECT_THROW(r->setContentType(u"text/plain\r\nX: 1", u""), core::IllegalArgumentException);
    // An id that stands for no known header is an error and isn't silently ignored.
    EXPECT_THROW(r->setHeaderById(999, "x"), core::IllegalArgumentException);

    // Only the default cache lines: nothing refused got in.
    EXPECT_EQ(view().headers,
              (std::vector<std::pair<std::string, std::string>>{{"Cache-Control", "private, no-store"}, {"Expires", "0"}}));
}

// The clock the answer reads (time() may lag it by a tick).
std::int64_t secondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST_F(HostAnswerTest, CachePolicyTable) {
    // The expected lines below spell this constant out as 31536000 seconds, so changing it means
    // changing them too.
    constexpr std::uint32_t kYear = host::kImmutableMaxAge;
    // Each row pairs a policy and status with the exact Cache-Control line. For example, flags 257
    // with age 600 give max-age=600 and an Expires 600 seconds ahead; the same flags with age 0
    // fall back to no-cache, and with status 404 to no-store.
    struct Case {
        std::optional<std::uint16_t> flags;  // none: no policy set
        std::uint32_t maxAge;
        std::uint32_t status;
        const char* cacheControl;
        std::optional<std::uint32_t> expiresIn = std::nullopt;  // Expires at now + this; none: "0" beside
                                                                // no-store, else no line
    } cases[] = {
        // The flag words in use.
        {16, 0, 200, "private, no-store"},
        {48, 0, 200, "private, no-store"},
        {49, 0, 200, "private, no-store"},
        {256, 0, 200, "private, no-cache"},
        {256, 600, 200, "private, no-cache"},  // a file without a lifetime: the age does not count
        {257, kYear, 200, "private, max-age=31536000", kYear},
        {257, 600, 200, "private, max-age=600", 600},  // a file with a lifetime of its own
        {264, 0, 200, "private, no-cache"},
        {265, 0, 200, "private, no-cache"},
        {1025, kYear, 200, "private, max-age=31536000, immutable", kYear},
        {1033, 0, 200, "private, no-cache"},
        // Other words by their bits, the strictest first.
        {16 | 1024, kYear, 200, "private, no-store"},
        {32, 0, 200, "private, no-cache"},
        {8 | 1024, kYear, 200, "private, no-cache"},
        {1024, 600, 200, "private, max-age=600, immutable", 600},
        {256 | 2, 600, 200, "private, max-age=600", 600},
        {257, 0, 200, "private, no-cache"},  // kept for its age, but it has none
        {1, 600, 200, "private, no-store"},
        {0, 0, 200, "private, no-store"},
        {std::nullopt, 0, 200, "private, no-store"},
        // The status: none set goes out as 200; errors are never kept.
        {257, 600, 0, "private, max-age=600", 600},
        {265, 0, 304, "private, no-cache"},
        {257, kYear, 404, "private, no-store"},
        {1025, kYear, 500, "private, no-store"},
        {1033, 0, 400, "private, no-store"},
        {std::nullopt, 0, 503, "private, no-store"},
    };
    for (const Case& c : cases) {
        auto r = newAnswer();
        // Status 0 and missing flags stand for calls not made, so the defaults of the answer
        // itself are tested in those rows.
        if (c.status) r->setStatus(c.status);
        if (c.flags) r->setCachePolicy(host::ResponseCachePolicy(*c.flags, c.maxAge));
        // The answer reads the clock somewhere inside view(), so the second may change meanwhile.
        // Taking the time on both sides allows either: with 100 before and 101 after, an age of
        // 600 may give the date of 700 or of 701.
        const std::int64_t before = secondsNow();
        const AnswerView v = view();
        const std::int64_t after = secondsNow();
        const std::string what = "flags " + std::to_string(c.flags.value_or(0)) + " maxAge " +
                                 std::to_string(c.maxAge) + " status " + std::to_string(c.status);
        // Comparing the whole vector also proves that there is just one Cache-Control line.
        EXPECT_EQ(valuesOf(v, "Cache-Control"), std::vector<std::string>{c.cacheControl}) << what;
        const std::vector<std::string> expires = valuesOf(v, "Expires");
        // Three outcomes for Expires: a date for answers with an age, "0" beside no-store, and no
        // line at all beside no-cache.
        if (c.expiresIn) {
            ASSERT_EQ(expires.size(), 1u) << what;
            EXPECT_TRUE(expires[0] == host::httpDate(before + *c.expiresIn) ||
                        expires[0] == host::httpDate(after + *c.expiresIn))
                << what << ": " << expires[0];
        } else if (std::string_view(c.cacheControl) == "private, no-store") {
            EXPECT_EQ(expires, std::vector<std::string>{"0"}) << what;
        } else {
            EXPECT_EQ(expires, std::vector<std::string>{}) << what;
        }
    }
}

TEST(HostHttpDate, IsTheImfFixdateInGmt) {
    // The date has a fixed form with two-digit days and English names, so the text is compared
    // whole.
    EXPECT_EQ(host::httpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(host::httpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    // A leap day in a century year: 2000 is divisible by 400 and so does have a 29 February.
    EXPECT_EQ(host::httpDate(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
    // The form has room for four digits of the year, so the first second past 9999 gives "0"
    // instead of a malformed date.
    EXPECT_EQ(host::httpDate(253402300800), "0");  // year 10000
}

TEST_F(HostAnswerTest, CacheLinesSetByHandAreLeftOut) {
    auto r = newAnswer();
    // These flags give no-cache, which has no Expires line. The hand-set Cache-Control is
    // therefore replaced by the policy's, and the hand-set Expires vanishes with nothing in its
    // place.
    r->setCachePolicy(host::ResponseCachePolicy(265, 0));
    r->setHeader("Cache-Control", u"public, max-age=99999");
    r->setHeader("Expires", u"Fri, 01 Jan 2100 00:00:00 GMT");
    const AnswerView v = view();
    EXPECT_EQ(valuesOf(v, "Cache-Control"), std::vector<std::string>{"private, no-cache"});
    EXPECT_EQ(valuesOf(v, "Expires"), std::vector<std::string>{});
}

TEST_F(HostAnswerTest, NotModifiedAnswerHasNoBody) {
    auto r = newAnswer();
    // The body is written before the status, so setting 304 has to deal with bytes already there.
    core::write_all(r->getBodyStream().get(), "stale body");
    r->setStatus(304);
    EXPECT_EQ(view().bodySize, 0u);
    // This writer is kept and used again below, to show that one obtained under 304 works once the
    // status allows a body.
    auto writer = r->getBodyWriter();
    writer->write("more", 4);  // dropped while the status stays 304
    EXPECT_EQ(view().bodySize, 0u);

    // Stored and read back, it stays without a body.
    ComPtr<core::IRandomAccessStream> stored = core::create_memory_stream();
    // The stream is passed on as the writing left it, with no seek in between.
    answer->writeAnswer(stored.as<core::IOutputStream>().get());
    ComPtr<ICallResponse> restored = factory->answerFromStored(stored.get());
    ASSERT_TRUE(restored);
    // The restored answer is a separate object, so it must apply the rule for 304 to new writes by
    // itself.
    restored.as<IHttpResponse>()->getBodyWriter()->write("x", 1);
    EXPECT_EQ(view(restored.get()).bodySize, 0u);

    // Another status takes a body again.
    r->setStatus(200);
    writer->write("fresh", 5);
    // "fresh" alone is expected: neither the body from before the 304 nor the write made during it
    // may reappear.
    EXPECT_EQ(bodyOf(view()), "fresh");
}

TEST_F(HostAnswerTest, SmallBodyStaysInMemory) {
    host::AnswerSettings settings;
    // The body below is exactly 16 bytes long, so this tests the edge: a body equal to the
    // threshold still stays in memory.
    settings.spoolThreshold = 16;
    newAnswer(settings)->getBodyWriter()->write("0123456789abcdef", 16);
    const AnswerView v = view();
    // An empty path means that the stream isn't backed by a file.
    EXPECT_EQ(core::file_stream_path(v.body.get()), "");
    EXPECT_EQ(v.bodySize, 16u);
    EXPECT_EQ(bodyOf(v), "0123456789abcdef");
}

TEST_F(HostAnswerTest, BodyBeyondTheThresholdMovesToAFileIntact) {
    host::AnswerSettings settings;
    // The 300 pieces come to 2590 bytes. The sum is 997 after piece 122 and 1006 after piece 123,
    // so the threshold is crossed in the middle of the loop.
    settings.spoolThreshold = 1000;
    auto r = newAnswer(settings);
    std::string expected;
    auto writer = r->getBodyWriter();
    auto stream = r->getBodyStream();
    EXPECT_EQ(stream.get(), r->getBodyStream().get());  // the same spool every time
    for (int i = 0; i < 300; ++i) {
        const std::string piece = "line " + std::to_string(i) + "\n";
        expected += piece;
        // Writer and stream take turns, and both were obtained before the move to a file. The text
        // comes out right only if they share one position and both follow the body to its new
        // place.
        if (i % 2) writer->write(piece.data(), piece.size());
        else stream->write(piece.data(), piece.size());
    }
    // Guards the test itself: were the pieces too short, the body would never leave memory and the
    // checks below would mean little.
    ASSERT_GT(expected.size(), 1000u);
    const AnswerView v = view();
    const std::string path = core::file_stream_path(v.body.get());
    EXPECT_NE(path, "");
    EXPECT_EQ(v.bodySize, expected.size());
    EXPECT_EQ(bodyOf(v), expected);
}

TEST_F(HostAnswerTest, FinishedAnswerRefusesWrites) {
    auto r = newAnswer();
    r->setStatus(200);
    // Taken before finish(), so the later write through it shows that the refusal reaches streams
    // already handed out.
    auto stream = r->getBodyStream();
    core::write_all(stream.get(), "done");
    EXPECT_FALSE(answer->isFinished());
    answer->finish();
    EXPECT_TRUE(answer->isFinished());
    EXPECT_THROW(r->setStatus(500), core::Exception);
    EXPECT_THROW(r->setHeader("X-A", u"1"), core::Exception);
    EXPECT_THROW(r->getBodyWriter()->write("x", 1), core::Exception);
    EXPECT_THROW(stream->write("x", 1), core::Exception);
    // Finishing stops changes but not reading, and the refused writes have left no trace in the
    // body.
    EXPECT_EQ(bodyOf(view()), "done");
}

// Stores an answer and reads it back through the factory.
ComPtr<ICallResponse> roundTrip(host::IResponseFactory* factory, ICallResponse* answer) {
    // Storing goes through the output interface while reading uses the random access one, both on
    // the same memory stream; as no seek stands between them, the factory gets it where the
    // writing ended.
    ComPtr<core::IRandomAccessStream> stored = core::create_memory_stream();
    answer->writeAnswer(stored.as<core::IOutputStream>().get());
    return factory->answerFromStored(stored.get());
}

// Expires is made from the clock when the answer is viewed, so it is compared
// by its presence alone.
void expectEqualViews(AnswerView a, AnswerView b) {
    EXPECT_EQ(a.status, b.status);
    // Both views were passed by value, so overwriting the dates here doesn't touch the caller's. A
    // missing Expires on one side still fails the comparison, because the header lists must match
    // in length, order and names.
    for (AnswerView* v : {&a, &b})
        for (auto& [name, value] : v->headers)
            if (name == "Expires") value = "(date)";
    EXPECT_EQ(a.headers, b.headers);
    EXPECT_EQ(a.contentEncoding, b.contentEncoding);
    EXPECT_EQ(a.bodySize, b.bodySize);
    EXPECT_EQ(bodyOf(a), bodyOf(b));
}

TEST_F(HostAnswerTest, StoredAnswerComesBackEqual) {
    host::AnswerSettings settings;
    // Less than the 200-byte body, so both the original and the restored answer have to spool to a
    // file.
    settings.spoolThreshold = 64;
    auto r = newAnswer(settings);
    r->setStatus(206);
    r->setContentType(u"application/octet-stream", u"");
    r->setHeaderById(host::kHeaderContentRange, "bytes 0-199/1000");
    r->setCookie(u"/", u"sid", u"x1", 120);
    r->setNamedValue(u"X-Named", u"v");
    r->setContentEncoding(host::kEncodingDeflate);
    host::ResponseCachePolicy policy(1025, 86400, "t1", "t2");
    // These fields are given distinct values so that the stored form can't drop or swap them
    // unnoticed.
    policy.reserved = 7;
    policy.reserved2 = 9;
    r->setCachePolicy(policy);
    std::string body;
    // The bytes run from 0 to 199, which covers the zero byte, line breaks and values above 127; a
    // store that treated the body as text would damage it.
    for (int i = 0; i < 200; ++i) body.push_back(static_cast<char>(i));
    core::write_all(r->getBodyStream().get(), body);
    // Finished before storing, because the finished state is part of what must come back.
    answer->finish();

    ComPtr<ICallResponse> restored = roundTrip(factory.get(), answer.get());
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->isFinished());
    EXPECT_EQ(restored.as<IHttpResponse>()->getStatus(), 206u);
    expectEqualViews(view(), view(restored.get()));
    EXPECT_NE(core::file_stream_path(view(restored.get()).body.get()), "");  // the same spooling applies
    // The policy is read back field by field, since the view shows just the headers made from it
    // and would hide a lost reserved value or text.
    const std::optional<host::ResponseCachePolicy> kept = host::answerCachePolicy(restored.get());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->flags, 1025);
    EXPECT_EQ(kept->maxAge, 86400u);
    EXPECT_EQ(kept->reserved, 7u);
    EXPECT_EQ(kept->text1, "t1");
    EXPECT_EQ(kept->text2, "t2");
    EXPECT_EQ(kept->reserved2, 9u);

    // An unfinished answer without a policy or body stays so.
    auto plain = factory->newAnswer();
    ComPtr<ICallResponse> restoredPlain = roundTrip(factory.get(), plain.get());
    ASSERT_TRUE(restoredPlain);
    EXPECT_FALSE(restoredPlain->isFinished());
    expectEqualViews(view(plain.get()), view(restoredPlain.get()));
    // "No policy" must survive storing as such, and not return as a policy of zeros, even though
    // both give the same headers.
    EXPECT_FALSE(host::answerCachePolicy(restoredPlain.get()));
}

TEST_F(HostAnswerTest, StoredDataThatIsNotAnAnswerGivesNull) {
    newAnswer()->setHeader("X-A", u"1");
    core::write_all(answer.as<IHttpResponse>()->getBodyStream().get(), "body");
    ComPtr<core::IRandomAccessStream> good = core::create_memory_stream();
    answer->writeAnswer(good.as<core::IOutputStream>().get());
    // Back to the start, as reading from where the writing ended would give no bytes to build the
    // damaged copies from.
    good->seek(0);
    const std::string stored = core::read_all(good.get());

    // Offers arbitrary bytes as a stored answer, in a new stream each time so that one attempt
    // can't affect the next.
    auto fromBytes = [&](const std::string& bytes) {
        ComPtr<core::IRandomAccessStream> s = core::create_memory_stream();
        core::write_all(s.get(), bytes);
        return factory->answerFromStored(s.get());
    };
    // The control case: the unchanged bytes are accepted, so the refusals that follow come from
    // the damage done to them.
    EXPECT_TRUE(fromBytes(stored));
    EXPECT_FALSE(fromBytes(""));
    EXPECT_FALSE(fromBytes("not an answer at all"));
    EXPECT_FALSE(fromBytes(stored.substr(0, stored.size() - 1)));  // body cut short
    EXPECT_FALSE(fromBytes(stored + "x"));                          // trailing bytes
    // Cuts at 0, 3, 6 and so on, so the data ends inside many different fields and each such end
    // must give null, not a partly filled answer.
    for (std::size_t cut = 0; cut < stored.size(); cut += 3) EXPECT_FALSE(fromBytes(stored.substr(0, cut))) << cut;

    std::string huge = stored;  // a header count far beyond the data (high byte of the count)
    // The sum is 49, the last byte of a four-byte count that starts at 46. Setting it to 0x7F
    // makes the count more than two billion, which must be refused against the data left. The
    // terms follow the fields stored before the count, so a change of the stored layout needs a
    // new sum.
    huge[4 + 4 + 4 + 4 + 1 + 1 + 4 + 4 + 8 + 4 + 4 + 4 + 3] = '\x7F';
    EXPECT_FALSE(fromBytes(huge));

    std::string injected = stored;  // a stored header value may not break lines
    const auto at = injected.find("X-A");
    // Without this check a changed layout would lead to writing at a meaningless position.
    ASSERT_NE(at, std::string::npos);
    // Skips the three letters of the name and the four bytes between name and value, landing on
    // the "1" that is the whole value. Stored headers must pass the same rule against line breaks
    // as those set by a call.
    injected[at + 3 + 4] = '\n';
    EXPECT_FALSE(fromBytes(injected));
    EXPECT_FALSE(factory->answerFromStored(nullptr));
}

}  // namespace
