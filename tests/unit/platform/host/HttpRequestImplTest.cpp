// The host's request object: what the servers read of one HTTP exchange.
#include <gtest/gtest.h>

#include "HttpRequestImpl.h"
#include "core/Streams.h"

namespace {

using core::WString;
using host::RequestData;

// Fills a RequestData by moving its arguments in, so a test names just what it varies. Headers
// travel as a vector of pairs, which keeps their order and lets one name occur twice, as the
// cookie checks need. The body is left unset.
core::ComPtr<host::IHttpRequest> request(std::string target, std::vector<std::pair<std::string, std::string>> headers = {},
                                         std::string method = "GET") {
    RequestData data;
    data.method = std::move(method);
    data.target = std::move(target);
    data.headers = std::move(headers);
    data.remoteAddress = "127.0.0.1";
    return host::createHttpRequest(std::move(data));
}

// Codes are looked up with the case of the name respected: "GET" is 3 while "get" is 0. Unknown
// and empty names share the 0, so 0 means no recognised method rather than an error.
TEST(HostRequest, MethodCodes) {
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"GET", 3}, {"POST", 11}, {"DELETE", 2}, {"HEAD", 4}, {"OPTIONS", 9},
        {"PATCH", 10}, {"PUT", 14}, {"get", 0}, {"TRACE", 0}, {"", 0},
    };
    for (const auto& [name, code] : cases) {
        EXPECT_EQ(host::methodCode(name), code) << name;
        // The same table goes through a whole request, so getMethod has to agree with the free
        // function methodCode for each name, including those that map to 0.
        EXPECT_EQ(request("/", {}, name)->getMethod(), code) << name;
    }
    EXPECT_EQ(host::methodName(11), "POST");
    // The reverse lookup turns the unknown code into an empty string, so a name such as "TRACE"
    // does not survive a round trip through its code.
    EXPECT_EQ(host::methodName(0), "");
}

// The path is percent-decoded and the query is not. In "/a%20b/c+d%2Fe" the %2F becomes a plain
// slash, so the decoded path no longer tells an escaped slash from a separator. A lone "?" ends
// the path and leaves an empty query.
TEST(HostRequest, UrlPathAndQuery) {
    struct Case {
        const char* target;
        std::u16string_view path, query;
    } cases[] = {
        {"/qorib/data?x=1", u"/qorib/data", u"x=1"},
        {"/a%20b/c+d%2Fe", u"/a b/c+d/e", u""},               // '+' stays in a path
        {"/%D0%B4%D0%B0?q=%D0%B4", u"/\u0434\u0430", u"q=%D0%B4"},  // UTF-8 escapes; the query stays raw
        {"/p?", u"/p", u""},
        {"http://example.test:8080/x/y?z=1", u"/x/y", u"z=1"},  // absolute form
    };
    for (const Case& c : cases) {
        auto r = request(c.target);
        // The URL is the target exactly as received, escapes included. For the absolute form it
        // keeps the scheme, host and port that getPath drops.
        EXPECT_EQ(r->getUrl(), WString::fromUtf8(c.target));
        EXPECT_EQ(r->getPath(), c.path) << c.target;
        EXPECT_EQ(r->getQueryString(), c.query) << c.target;
    }
}

TEST(HostRequest, QueryParametersStayRawWithNamesWithoutCase) {
    // "Name" and "name" fall under one key despite their case, "flag" has no equals sign, and
    // "empty" has one with nothing after it. The last two still count as present.
    auto r = request("/x?Name=a%20b&flag&name=second&sp=a+b&empty=");
    const core::ParamMap& params = r->getQueryParameters();
    EXPECT_EQ(params.value(u"name"), u"a%20b");  // first occurrence, not decoded
    // Lookup by values returns the occurrences in query order, whatever the case used to ask or to
    // send.
    EXPECT_EQ(params.values(u"NAME"), (std::vector<WString>{u"a%20b", u"second"}));
    EXPECT_TRUE(params.has(u"FLAG"));
    // The plus sign is not turned into a space here either; a caller that wants form decoding has
    // to do it on the returned text.
    EXPECT_EQ(params.value(u"sp"), u"a+b");
    EXPECT_TRUE(params.has(u"empty"));
    EXPECT_FALSE(params.has(u"missing"));
}

// Lookup ignores the case of header names. The two cookie headers are spelled differently, yet
// single-value getters answer with the first, "a=1", and getCookieHeaders returns both in order.
TEST(HostRequest, HeadersByNameAndIdFirstOccurrenceAnswers) {
    auto r = request("/", {{"content-type", "text/xml; charset=\"windows-1251\""},
                           {"Cookie", "a=1"},
                           {"X-Text", "\xD0\xB4"},
                           {"COOKIE", "b=2"},
                           {"Range", "bytes=0-9"}});
    WString wide;
    ASSERT_TRUE(r->getHeader("X-TEXT", wide));
    // The wide getter decodes the header bytes as UTF-8, so D0 B4 becomes the single character
    // U+0434, while the narrow getter below hands back the two bytes untouched.
    EXPECT_EQ(wide, u"\u0434");
    core::NString narrow;
    ASSERT_TRUE(r->getHeaderNarrow("x-text", narrow));
    EXPECT_EQ(narrow, "\xD0\xB4");
    EXPECT_FALSE(r->getHeader("Absent", wide));
    ASSERT_TRUE(r->getHeaderById(host::kHeaderCookie, narrow));
    EXPECT_EQ(narrow, "a=1");
    ASSERT_TRUE(r->getHeaderById(host::kHeaderRange, narrow));
    EXPECT_EQ(narrow, "bytes=0-9");
    // An id that stands for no known header is answered with false, the same as a header that was
    // not sent.
    EXPECT_FALSE(r->getHeaderById(999, narrow));
    EXPECT_EQ(r->getCookieHeaders(host::kHeaderCookie), (std::vector<core::NString>{"a=1", "b=2"}));
    // The content type comes back whole, with its parameters and quotes; picking the charset out
    // is left to getCharset.
    EXPECT_EQ(r->getContentType(), u"text/xml; charset=\"windows-1251\"");
}

// The parameter name matches in either case, and the value loses its quotes but keeps its own
// case. In the koi8-r row "charset=no" sits inside the quoted value of "a", so a plain search for
// "charset=" would stop at the wrong place. A "charset" without an equals sign gives an empty
// result, as does a missing header.
TEST(HostRequest, Charset) {
    const std::pair<const char*, std::u16string_view> cases[] = {
        {"text/plain; charset=utf-8", u"utf-8"},
        {"text/plain;CHARSET=\"UTF-8\"", u"UTF-8"},
        {"application/x-www-form-urlencoded; a=\"x;charset=no\"; charset=koi8-r", u"koi8-r"},
        {"text/plain", u""},
        {"text/plain; charset", u""},
    };
    for (const auto& [type, charset] : cases)
        EXPECT_EQ(request("/", {{"Content-Type", type}})->getCharset(), charset) << type;
    EXPECT_EQ(request("/")->getCharset(), u"");
}

// The result is a mask of the codings the host knows, so "br" and "identity" add no bit. A quality
// of zero, also when written 0.000, refuses a coding. For "*;q=0.1, gzip;q=0" the star offers gzip
// and deflate, the explicit refusal removes gzip, and deflate remains.
TEST(HostRequest, AcceptEncodingBits) {
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"gzip, deflate, br", host::kAcceptGzip | host::kAcceptDeflate},
        {"GZIP", host::kAcceptGzip},
        {"deflate;q=0.5", host::kAcceptDeflate},
        {"gzip;q=0, deflate", host::kAcceptDeflate},
        {"gzip; q=0.000", 0},
        {"*", host::kAcceptGzip | host::kAcceptDeflate},
        {"*;q=0.1, gzip;q=0", host::kAcceptDeflate},
        {"identity, br", 0},
        {"", 0},
    };
    for (const auto& [header, bits] : cases)
        EXPECT_EQ(request("/", {{"Accept-Encoding", header}})->getAcceptEncoding(), bits) << header;
    // A request without the header gets no bits, so silence from the client is not read as consent
    // to compression.
    EXPECT_EQ(request("/")->getAcceptEncoding(), 0u);
}

TEST(HostRequest, AcceptTypesInOrder) {
    auto r = request("/", {{"Accept", "text/html, application/xhtml+xml;q=0.9 ,*/*;q=0.8"}});
    // Types keep the order of the header; the quality values and the stray space before the second
    // comma are dropped.
    EXPECT_EQ(r->getAcceptTypes(), (std::vector<WString>{u"text/html", u"application/xhtml+xml", u"*/*"}));
    EXPECT_TRUE(request("/")->getAcceptTypes().empty());
}

// The scheme matches in either case and may be followed by several spaces. The decoded bytes are
// split at the first colon, so "Admin:p:q:r" gives the user "Admin" and the password "p:q:r", and
// they are read as UTF-8. Malformed input leaves both parts empty instead of returning what could
// be decoded: "dXNlcjpwYXNz=" has 13 characters, not a multiple of four.
TEST(HostRequest, BasicCredentials) {
    struct Case {
        const char* header;
        std::u16string_view user, password;
    } cases[] = {
        {"Basic dXNlcjpwYXNz", u"user", u"pass"},                         // user:pass
        {"basic   QWRtaW46cDpxOnI=", u"Admin", u"p:q:r"},                 // Admin:p:q:r
        {"Basic 0JjQstCw0L3QvtCyOg==", u"\u0418\u0432\u0430\u043d\u043e\u0432", u""},  // Ivanov in Cyrillic, empty password
        {"Basic dXNlcnBhc3M=", u"", u""},                                 // no colon
        {"Basic dXNlcjpwYXNz=", u"", u""},                                // bad length
        {"Basic dXN*cjpwYXNz", u"", u""},                                 // bad character
        {"Basic dX==cjpwYXNz", u"", u""},                                 // padding inside
        {"Basic", u"", u""},
        {"Bearer dXNlcjpwYXNz", u"", u""},
    };
    for (const Case& c : cases) {
        auto r = request("/", {{"Authorization", c.header}});
        EXPECT_EQ(r->getUser(), c.user) << c.header;
        EXPECT_EQ(r->getPassword(), c.password) << c.header;
    }
}

TEST(HostRequest, BodyIsPositionedAtItsStart) {
    RequestData data;
    data.method = "POST";
    data.target = "/upload";
    data.body = core::create_memory_stream();
    // Writing leaves the stream positioned after the last byte. Unless the request moved it back
    // to the start, the read below would return nothing.
    core::write_all(data.body.get(), "a=1&b=2");
    auto r = host::createHttpRequest(std::move(data));
    auto body = r->getBody();
    ASSERT_TRUE(body);
    EXPECT_EQ(core::read_all(body.get()), "a=1&b=2");
    // The first read consumed the body, yet getBodyFile has to deliver it in full again, so an
    // earlier reader does not affect a later one.
    auto again = r->getBodyFile();
    EXPECT_EQ(core::read_all(again.get()), "a=1&b=2");
    // A request made without a body returns a null pointer rather than an empty stream, so callers
    // have to test for it.
    EXPECT_FALSE(request("/")->getBody());
}

TEST(HostRequest, TextsForTraceAndExceptions) {
    RequestData data;
    data.method = "POST";
    data.target = "/qorib/a%20b?x=1";
    data.headers = {{"User-Agent", "Agent/1.0"}, {"If-None-Match", "\"abc\""}};
    data.remoteAddress = "10.1.2.3";
    auto r = host::createHttpRequest(std::move(data));
    // The resource text joins the method and the decoded path with a space and leaves the query
    // out: "/qorib/a%20b?x=1" becomes "/qorib/a b".
    EXPECT_EQ(r->getResourceText(), u"POST /qorib/a b");
    EXPECT_EQ(r->getRequestTexts1(), std::vector<WString>{u"10.1.2.3"});
    EXPECT_EQ(r->getRequestTexts2(), std::vector<WString>{u"Agent/1.0"});
    EXPECT_EQ(r->getUserAgent(), u"Agent/1.0");
    // The entity tag keeps its quotes, which belong to its value when tags are compared.
    EXPECT_EQ(r->getIfNoneMatch(), u"\"abc\"");
    EXPECT_EQ(r->getRemoteAddress(), u"10.1.2.3");
}

// Asking for an interface the object does not implement yields an empty pointer, so a request
// cannot be taken for a response.
TEST(HostRequest, AnswersItsInterfacesOnly) {
    auto r = request("/");
    EXPECT_TRUE(r.as<core::IUnknown>());
    EXPECT_TRUE(r.as<host::IHttpRequest>());
    EXPECT_FALSE(r.as<host::IHttpResponse>());
}

}  // namespace
