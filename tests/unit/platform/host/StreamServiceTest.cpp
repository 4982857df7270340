// The stream service: error answers of exceptions, the headers of ordered
// requests and seances, locale names, and the preparation of answers.
#include <gtest/gtest.h>

#include "HostProcess.h"
#include "HttpAnswer.h"
#include "HttpRequestImpl.h"
#include "TestObjects.h"
#include "core/Exception.h"
#include "core/Guid.h"
#include "host/Services.h"

namespace {

using core::ComPtr;
using core::WString;

// Marks exceptions whose error code may be an HTTP status. Exceptions of other kinds are answered
// with 500, whatever code they hold.
constexpr core::Guid kStatusKind = core::guid("580392E6-BA49-4280-AC67-FCD6F2180121");

core::Exception statusException(std::int32_t status, std::u16string_view description) {
    core::Exception e(kStatusKind, WString(description));
    e.setErrorCode(status);
    return e;
}

ComPtr<host::IHttpRequest> requestWith(std::vector<std::pair<std::string, std::string>> headers) {
    host::RequestData data;
    data.method = "POST";
    data.target = "/qorib/data";
    data.headers = std::move(headers);
    return host::createHttpRequest(std::move(data));
}

// Returns each value under the name, ignoring letter case. An empty result means the header is
// absent, and comparing the whole list also catches a header that was set twice.
std::vector<std::string> valuesOf(const host::AnswerView& view, std::string_view name) {
    std::vector<std::string> values;
    for (const auto& [n, v] : view.headers)
        if (core::compareNoCase(n, name) == 0) values.push_back(v);
    return values;
}

class HostStreamServiceTest : public ::testing::Test {
protected:
    // The services have to be registered before the stream service can be queried. The response
    // factory does not come from the process and is created directly.
    HostStreamServiceTest() {
        process.registerPlatformServices();
        streams = process.queryService<host::IStreamService>();
        factory = host::createResponseFactory();
    }

    // Renders the exception into a new answer (or the given one) and views it.
    host::AnswerView render(const core::Exception& e, ComPtr<host::ICallResponse> answer = nullptr) {
        if (!answer) answer = factory->newAnswer();
        streams->writeExceptionResponse(answer.as<host::IHttpResponse>().get(), e);
        host::AnswerView view;
        // The ASSERT macros return without a value and cannot be used in a function that returns
        // one, so a failure here is only recorded and the caller goes on with an empty view.
        EXPECT_TRUE(host::viewAnswer(answer.get(), view));
        return view;
    }

    host::HostProcess process;
    host::IStreamService* streams = nullptr;
    ComPtr<host::IResponseFactory> factory;
};

TEST_F(HostStreamServiceTest, ErrorAnswersOfExceptions) {
    ASSERT_NE(streams, nullptr);
    // A code that is an HTTP error status, such as 404 or 503, becomes the status and needs no
    // extra header. Codes like 0, -5 or 700 cannot be a status, so the answer is 500 and the code
    // travels in zorv-error-code.
    struct Case {
        core::Exception exception;
        std::uint32_t status;
        std::vector<std::string> errorCode;  // the "zorv-error-code" lines
    } cases[] = {
        {statusException(404, u"404 Not Found: GET /x"), 404, {}},
        {statusException(503, u"busy"), 503, {}},
        {statusException(0, u"Request failed"), 500, {"0"}},
        {statusException(-5, u"The request cannot be repeated"), 500, {"-5"}},
        {statusException(700, u"odd"), 500, {"700"}},
        {core::Exception(u"disk full"), 500, {"0"}},  // a foreign kind, whatever its code
        {core::IllegalStateException("m", 1, "f.cpp"), 500, {"0"}},
    };
    for (const Case& c : cases) {
        const host::AnswerView view = render(c.exception);
        const std::string what = c.exception.description().toUtf8();
        EXPECT_EQ(view.status, c.status) << what;
        EXPECT_EQ(valuesOf(view, "zorv-error-code"), c.errorCode) << what;
        EXPECT_EQ(valuesOf(view, "Content-Type"), std::vector<std::string>{"text/plain; charset=utf-8"}) << what;
        EXPECT_EQ(valuesOf(view, "Cache-Control"), std::vector<std::string>{"private, no-store"}) << what;
        // The body is the description alone, as UTF-8, with no markup and no line end added.
        EXPECT_EQ(core::read_all(view.body.get()), what) << what;
    }
}

TEST_F(HostStreamServiceTest, ErrorBodyListsTheCausesOnFurtherLines) {
    // The first letter is Cyrillic and comes back as the two bytes D0 B4, so the causes are
    // converted to UTF-8 as well as the top description.
    const core::Exception root(u"\u0434isk full");
    // Each exception holds the one before it as its cause. The body then runs from the outermost
    // to the innermost, one per line.
    const core::Exception middle(u"cannot write", root.exceptionObject());
    // Built inside a lambda because setErrorCode needs a changeable object, while the result can
    // stay const.
    const core::Exception top = [&] {
        core::Exception e(kStatusKind, u"500 Internal Server Error", middle.exceptionObject());
        e.setErrorCode(500);
        return e;
    }();
    const host::AnswerView view = render(top);
    EXPECT_EQ(view.status, 500u);
    EXPECT_EQ(core::read_all(view.body.get()), "500 Internal Server Error\ncannot write\n\xD0\xB4isk full");
}

TEST_F(HostStreamServiceTest, AHalfWrittenAnswerIsReplacedWhole) {
    // The answer is given everything a handler could have set before it failed: encoding, cache
    // policy, tag, cookie, a named value and the start of a body. All of it belongs to the
    // abandoned answer and must not reach the client beside an error.
    ComPtr<host::ICallResponse> answer = factory->newAnswer();
    auto response = answer.as<host::IHttpResponse>();
    response->setStatus(200);
    response->setContentType(u"application/json", u"");
    response->setContentEncoding(host::kEncodingGzip);
    response->setCachePolicy(host::ResponseCachePolicy(257, 3600));
    response->setHeader("ETag", u"\"abc\"");
    response->setCookie(u"/", u"ibsession", u"1", -1);
    response->setNamedValue(u"zorv-messages", u"3");
    auto writer = response->getBodyWriter();
    writer->write("{\"half\":", 8);

    const host::AnswerView view = render(statusException(404, u"gone"), answer);
    EXPECT_EQ(view.status, 404u);
    // The error text is written plain, so a gzip mark left from before would make the client fail
    // to decode it.
    EXPECT_EQ(view.contentEncoding, host::kEncodingNone);
    std::vector<std::string> names;
    for (const auto& [name, value] : view.headers) names.push_back(name);
    // Compares the full list, so the tag, the cookie and zorv-messages are shown to be gone
    // without naming them. There is no zorv-error-code either, since 404 is itself the status.
    EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "Cache-Control", "Expires"}));
    EXPECT_EQ(valuesOf(view, "Cache-Control"), std::vector<std::string>{"private, no-store"});
    EXPECT_EQ(core::read_all(view.body.get()), "gone");

    // A writer taken before the failure no longer reaches the answer.
    writer->write("1}", 2);
    host::AnswerView after;
    ASSERT_TRUE(host::viewAnswer(answer.get(), after));
    EXPECT_EQ(core::read_all(after.body.get()), "gone");
}

// An answer object of another host: what the service sets on it.
struct ForeignResponse final : zorvtest::TestObject<host::IHttpResponse> {
    // The setters record what they are given, so a test can see which calls the service made
    // through the interface alone. Those with empty bodies drop their arguments, and a call to
    // them leaves no trace.
    void setStatus(std::uint32_t s) override { status = s; }
    std::uint32_t getStatus() override { return status; }
    void setContentType(const WString& mime, const WString& charset) override { contentType = mime + u";" + charset; }
    void setContentEncoding(std::uint32_t e) override { encoding = e; }
    void setCachePolicy(const host::ResponseCachePolicy& p) override { policyFlags = p.flags; }
    void setHeader(const char* name, const WString& value) override { headers.emplace_back(name, value.toUtf8()); }
    void setHeaderNarrow(const char* name, const core::NString& value) override { headers.emplace_back(name, value); }
    void setHeaderById(std::uint32_t, const core::NString&) override {}
    void setHeaderValueById(std::uint32_t, const WString&) override {}
    void addHeaderById(std::uint32_t, const core::NString&) override {}
    void setCookie(const WString&, const WString&, const WString&, std::int32_t) override {}
    void setNamedValue(const WString&, const WString&) override {}
    ComPtr<core::IRandomAccessStream> getBodyStream() override { return body; }
    // The writer and the body stream are one object, so they share a position and whatever is
    // written shows up in body.
    ComPtr<core::IOutputStream> getBodyWriter() override { return body.as<core::IOutputStream>(); }

    std::uint32_t status = 200, policyFlags = 0, encoding = 0;
    WString contentType;
    std::vector<std::pair<std::string, std::string>> headers;
    ComPtr<core::IRandomAccessStream> body = core::create_memory_stream();
};

TEST_F(HostStreamServiceTest, AnAnswerOfAnotherHostGetsStatusAndBodyReplaced) {
    ForeignResponse response;
    // Eight bytes are already in the body, more than the five of the new text. If the service only
    // wrote over them without cutting the stream, the remainder would follow "again".
    core::write_all(response.body.get(), "{\"half\":");
    streams->writeExceptionResponse(&response, statusException(-5, u"again"));
    EXPECT_EQ(response.status, 500u);
    // The content type and the cache policy go through their own setters, so the error code is the
    // only plain header.
    EXPECT_EQ(response.headers, (std::vector<std::pair<std::string, std::string>>{{"zorv-error-code", "-5"}}));
    EXPECT_EQ(response.contentType, u"text/plain;utf-8");
    EXPECT_EQ(response.policyFlags, 16u);  // no-store
    // Writing left the position at the end, and reading from there would give nothing.
    response.body->seek(0);
    EXPECT_EQ(core::read_all(response.body.get()), "again");
}

TEST_F(HostStreamServiceTest, AFinishedAnswerIsNotRewritten) {
    ComPtr<host::ICallResponse> answer = factory->newAnswer();
    answer.as<host::IHttpResponse>()->setStatus(200);
    // After finish the answer counts as handed over. A late failure can no longer be turned into
    // an error answer, so the service throws, and the status set before must still be 200.
    answer->finish();
    EXPECT_THROW(streams->writeExceptionResponse(answer.as<host::IHttpResponse>().get(), core::Exception(u"late")),
                 core::IllegalStateException);
    host::AnswerView view;
    ASSERT_TRUE(host::viewAnswer(answer.get(), view));
    EXPECT_EQ(view.status, 200u);
}

TEST_F(HostStreamServiceTest, SyncIdOfOrderedRequests) {
    // A missing header and a malformed one both give -1, so the flag alone tells them apart. The
    // limits of 32 bits are accepted and one beyond is malformed; a plus sign, blanks, hexadecimal
    // or an exponent are refused too. The smallest value is written as a subtraction because
    // 2147483648 does not fit an int.
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        std::int32_t syncId;
        bool malformed;
    } cases[] = {
        {{{"zorv-request-sync-id", "17"}}, 17, false},
        {{{"Zorv-Request-Sync-Id", "42"}}, 42, false},
        {{{"zorv-request-sync-id", "0"}}, 0, false},
        {{{"zorv-request-sync-id", "-3"}}, -3, false},
        {{{"zorv-request-sync-id", "2147483647"}}, 2147483647, false},
        {{{"zorv-request-sync-id", "-2147483648"}}, -2147483647 - 1, false},
        {{}, -1, false},
        // Anything but a plain decimal of the range is malformed, not "no id".
        {{{"zorv-request-sync-id", "2147483648"}}, -1, true},
        {{{"zorv-request-sync-id", "9223372036854775808"}}, -1, true},
        {{{"zorv-request-sync-id", "1e3"}}, -1, true},
        {{{"zorv-request-sync-id", "+5"}}, -1, true},
        {{{"zorv-request-sync-id", "0x10"}}, -1, true},
        {{{"zorv-request-sync-id", ""}}, -1, true},
        {{{"zorv-request-sync-id", " 42\t"}}, -1, true},
        {{{"zorv-request-sync-id", "  "}}, -1, true},
        {{{"zorv-request-sync-id", "12a"}}, -1, true},
        {{{"zorv-request-sync-id", "1 2"}}, -1, true},
    };
    for (const Case& c : cases) {
        const std::string value = c.headers.empty() ? "(none)" : c.headers[0].second;
        // Starts as the opposite of what is expected, so the call has to set the flag in both
        // directions and cannot pass by leaving it alone.
        bool malformed = !c.malformed;
        EXPECT_EQ(streams->getRequestSyncId(requestWith(c.headers).get(), malformed), c.syncId) << value;
        EXPECT_EQ(malformed, c.malformed) << value;
    }
}

TEST_F(HostStreamServiceTest, SessionIdOfTheRequest) {
    const core::Guid seance = core::guid("9860F361-4060-4B54-89F4-905F4A9DB8C0");
    core::Guid id;
    // The id is sent in braces and lower case and must equal the one given without braces in upper
    // case.
    streams->getRequestSessionId(requestWith({{"zorv-session", "{9860f361-4060-4b54-89f4-905f4a9db8c0}"}}).get(), id);
    EXPECT_EQ(id, seance);

    // The id is an output that changes only on success. A caller can therefore fill in a default
    // first, and neither a bad header nor a missing one overwrites it.
    core::Guid unchanged = core::guid("11111111-2222-3333-4444-555555555555");
    const core::Guid before = unchanged;
    streams->getRequestSessionId(requestWith({{"zorv-session", "not-a-uuid"}}).get(), unchanged);
    EXPECT_EQ(unchanged, before);
    streams->getRequestSessionId(requestWith({}).get(), unchanged);
    EXPECT_EQ(unchanged, before);
}

TEST_F(HostStreamServiceTest, LocaleNamesOfTheLocaleHeader) {
    // Only the first entry of the header counts: its quality is dropped, outer blanks are trimmed
    // and hyphens become underscores. If that entry is empty or no language tag, the name is
    // empty; in ",en" the later entry is not used as a substitute.
    struct Case {
        std::string_view header;
        std::u16string_view name;
    } cases[] = {
        {"ru-RU,ru;q=0.9,en;q=0.8", u"ru_RU"},
        {"en", u"en"},
        {" de-CH ; q=1", u"de_CH"},
        {"zh-Hant-TW", u"zh_Hant_TW"},
        {"*", u""},
        {"", u""},
        {",en", u""},
        {"../../etc", u""},  // not a language tag
        {"en US", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(streams->getLocaleName(core::NString(c.header)), c.name) << c.header;
}

TEST_F(HostStreamServiceTest, RequestHooksAskForNoEnd) {
    auto request = requestWith({});
    auto answer = factory->newAnswer();
    // False lets the request go on to its handler. Neither hook may touch the answer, which is why
    // its status is still the initial 0 afterwards.
    EXPECT_FALSE(streams->onRequestStart(request.get(), answer.as<host::IHttpResponse>().get()));
    streams->onRequestEnd(request.get(), answer.as<host::IHttpResponse>().get());
    host::AnswerView view;
    ASSERT_TRUE(host::viewAnswer(answer.get(), view));
    EXPECT_EQ(view.status, 0u);
    EXPECT_EQ(view.bodySize, 0u);
}

TEST_F(HostStreamServiceTest, PreparedAnswersTakeTheNegotiatedEncoding) {
    constexpr std::u16string_view kBrowser = u"Mozilla/5.0 (X11; Linux x86_64) Firefox/128.0";
    constexpr std::u16string_view kOldBrowser = u"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";
    // Gzip is preferred when both encodings are accepted. The user agent can overrule the header:
    // the old browser claims both and still gets an answer without encoding.
    struct Case {
        std::uint64_t accepted;
        std::u16string_view userAgent;
        std::uint32_t encoding;
    } cases[] = {
        {host::kAcceptGzip | host::kAcceptDeflate, kBrowser, host::kEncodingGzip},  // "gzip, deflate"
        {host::kAcceptDeflate, kBrowser, host::kEncodingDeflate},
        {0, kBrowser, host::kEncodingNone},
        {host::kAcceptGzip | host::kAcceptDeflate, kOldBrowser, host::kEncodingNone},
    };
    for (const Case& c : cases) {
        auto answer = factory->newAnswer();
        auto response = answer.as<host::IHttpResponse>();
        response->setStatus(200);
        streams->prepareResponse(response.get(), host::kMethodGet, c.accepted, WString(c.userAgent), nullptr, nullptr);
        host::AnswerView view;
        ASSERT_TRUE(host::viewAnswer(answer.get(), view));
        EXPECT_EQ(view.contentEncoding, c.encoding) << c.accepted << " " << WString(c.userAgent).toUtf8();
        // Null for the tag and the policy means none: no ETag header appears and no policy is kept
        // with the answer.
        EXPECT_EQ(valuesOf(view, "ETag"), std::vector<std::string>{});
        EXPECT_FALSE(host::answerCachePolicy(answer.get()));
    }

    // No encoding is no call: what the answer had stays.
    ForeignResponse foreign;
    // The 7 serves as a marker that would be overwritten if the service called setContentEncoding.
    foreign.encoding = 7;
    streams->prepareResponse(&foreign, host::kMethodGet, 0, WString(kBrowser), nullptr, nullptr);
    EXPECT_EQ(foreign.encoding, 7u);
}

TEST_F(HostStreamServiceTest, PreparedAnswersCarryTheQuotedTagAndThePolicy) {
    auto answer = factory->newAnswer();
    auto response = answer.as<host::IHttpResponse>();
    response->setStatus(200);
    // The tag is handed over without quotes; the service adds them, as the ETag header requires.
    const WString tag = u"5d41402abc4b2a76b9719d911017c592";
    const host::ResponseCachePolicy policy(265, 0);
    streams->prepareResponse(response.get(), host::kMethodGet, 0, u"", &tag, &policy);
    host::AnswerView view;
    ASSERT_TRUE(host::viewAnswer(answer.get(), view));
    EXPECT_EQ(valuesOf(view, "ETag"), std::vector<std::string>{"\"5d41402abc4b2a76b9719d911017c592\""});
    EXPECT_EQ(valuesOf(view, "Cache-Control"), std::vector<std::string>{"private, no-cache"});
    // The policy is used twice: it is turned into the Cache-Control line and also kept with the
    // answer, where it can be read back with the same flags and age.
    const auto kept = host::answerCachePolicy(answer.get());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->flags, 265);
    EXPECT_EQ(kept->maxAge, 0u);

    // A tag that would not stand in quotes is refused, and nothing is set.
    for (const WString& bad : {WString(u"a\"b"), WString(u"\"quoted\""), WString(u"a b"), WString(u"a\r\nX: 1")}) {
        // A fresh answer for each tag, so that nothing from an earlier round can hide a change.
        // The refused tags hold a quote, a blank or a line end, none of which may stand inside the
        // quoted value.
        auto other = factory->newAnswer();
        EXPECT_THROW(streams->prepareResponse(other.as<host::IHttpResponse>().get(), host::kMethodGet,
                                              host::kAcceptGzip, u"", &bad, &policy),
                     core::IllegalArgumentException)
            << bad.toUtf8();
        host::AnswerView untouched;
        ASSERT_TRUE(host::viewAnswer(other.get(), untouched));
        // Gzip was acceptable, so an encoding would have been set if the tag were checked later.
        // It is still none, which shows that the arguments are checked before the answer is
        // touched.
        EXPECT_EQ(untouched.contentEncoding, host::kEncodingNone);
        EXPECT_FALSE(host::answerCachePolicy(other.get()));
    }
    EXPECT_THROW(streams->prepareResponse(nullptr, host::kMethodGet, 0, u"", nullptr, nullptr),
                 core::IllegalArgumentException);
}

TEST_F(HostStreamServiceTest, NotModifiedAnswersAreEmptiedAndStaySo) {
    const WString tag = u"v1";
    auto answer = factory->newAnswer();
    auto response = answer.as<host::IHttpResponse>();
    // The status has to be set before prepareResponse, which decides by it whether the answer may
    // have a body.
    response->setStatus(304);
    streams->prepareResponse(response.get(), host::kMethodGet, host::kAcceptGzip, u"", &tag, nullptr);
    // Written after the preparation, as by a handler that does not know the answer has become a
    // 304. The nine bytes must be dropped, since such an answer has no body.
    response->getBodyWriter()->write("late body", 9);
    host::AnswerView view;
    ASSERT_TRUE(host::viewAnswer(answer.get(), view));
    EXPECT_EQ(view.status, 304u);
    EXPECT_EQ(view.bodySize, 0u);
    EXPECT_EQ(valuesOf(view, "ETag"), std::vector<std::string>{"\"v1\""});

    // Another host's answer has its body emptied when it is prepared.
    ForeignResponse foreign;
    core::write_all(foreign.body.get(), "written before");
    foreign.status = 304;
    streams->prepareResponse(&foreign, host::kMethodGet, 0, u"", &tag, nullptr);
    EXPECT_EQ(foreign.body->size(), 0u);
    // The tag is the only header set: a client needs it to match the 304 with the copy it holds.
    EXPECT_EQ(foreign.headers, (std::vector<std::pair<std::string, std::string>>{{"ETag", "\"v1\""}}));

    // A 200 answer keeps what it has.
    ForeignResponse ok;
    core::write_all(ok.body.get(), "kept");
    // The same call as for the 304 except for the tag, so it is the status of 200 that lets the
    // four bytes stay.
    streams->prepareResponse(&ok, host::kMethodGet, 0, u"", nullptr, nullptr);
    EXPECT_EQ(ok.body->size(), 4u);
}

TEST_F(HostStreamServiceTest, EachCreationByClassIdIsAServiceOfItsOwn) {
    // createObject builds a new service on each call, while queryService gave the fixture the
    // process's shared one. The three pointers must therefore differ, and a separately created
    // service has to work by itself.
    auto first = process.createObject<host::IStreamService>(host::IStreamService::clsid);
    auto second = process.createObject<host::IStreamService>(host::IStreamService::clsid);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(first.get(), streams);
    EXPECT_EQ(first->getLocaleName("ru-RU"), u"ru_RU");
    // Both ids are pinned because objects and interfaces are looked up by them; a changed id would
    // still compile but no longer match callers that use the old one.
    EXPECT_EQ(host::IStreamService::iid, core::guid("0E1AEC8E-CC2D-4530-81B6-FFB6CFC47A02"));
    EXPECT_EQ(host::IStreamService::clsid, core::guid("1FACCD18-63BA-467E-847B-1C943EEB9BC4"));
}

}  // namespace
