// How the front frames requests: the transfer codings and Host fields it
// accepts, the fields of a chunked trailer, and the body limit to the byte.
#include "FrontTestSupport.h"

namespace fronttest {
namespace {

// What follows a header whose framing the front cannot trust: read as a
// second request it would be smuggled past the first.
constexpr std::string_view kSmuggled = "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";

std::string post(std::string_view framing, std::string_view version = "HTTP/1.1") {
    return "POST /x " + std::string(version) + "\r\nHost: x\r\n" + std::string(framing) + "\r\n\r\n5\r\nhello\r\n0\r\n\r\n" +
           std::string(kSmuggled);
}

class FramingRefusalTest : public FrontTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(FramingRefusalTest, IsAnsweredAndClosedAndNothingIsHandled) {
    startFront();
    expectRefusedAndServingOn(GetParam().raw, GetParam().status, false);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FramingRefusalTest,
    ::testing::Values(
        // The body of a request is chunked or has a length: a last coding other than chunked leaves its end unknown.
        RefusalCase{"Gzip", post("Transfer-Encoding: gzip"), 400},
        RefusalCase{"Identity", post("Transfer-Encoding: identity"), 400},
        RefusalCase{"NotQuiteChunked", post("Transfer-Encoding: xchunked"), 400},
        RefusalCase{"ChunkedThenIdentity", post("Transfer-Encoding: chunked, identity"), 400},
        RefusalCase{"EmptyCoding", post("Transfer-Encoding: "), 400},
        RefusalCase{"GzipWithALength", post("Transfer-Encoding: gzip\r\nContent-Length: 5"), 400},
        RefusalCase{"LengthThenGzip", post("Content-Length: 5\r\nTransfer-Encoding: gzip"), 400},
        RefusalCase{"ChunkedWithALength", post("Transfer-Encoding: chunked\r\nContent-Length: 5"), 400},
        RefusalCase{"ChunkedTwice", post("Transfer-Encoding: chunked, chunked"), 400},
        RefusalCase{"ChunkedFieldThenIdentityField", post("Transfer-Encoding: chunked\r\nTransfer-Encoding: identity"), 400},
        // HTTP/1.0 has no transfer codings: its framing cannot be trusted.
        RefusalCase{"ChunkedInHttp10", post("Transfer-Encoding: chunked", "HTTP/1.0"), 400},
        // A coding before chunked that the front does not decode.
        RefusalCase{"GzipThenChunked", post("Transfer-Encoding: gzip, chunked"), 501},
        RefusalCase{"GzipFieldThenChunkedField", post("Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked"), 501},
        // A trailer may not change the framing.
        RefusalCase{"LengthInATrailer",
                    "POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n"
                    "Content-Length: 5\r\n\r\n",
                    400},
        // One Host, and in HTTP/1.1 exactly one.
        RefusalCase{"NoHost", "GET /x HTTP/1.1\r\nAccept: */*\r\n\r\n", 400},
        RefusalCase{"TwoHosts", "GET /x HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        RefusalCase{"TwoHostsInHttp10", "GET /x HTTP/1.0\r\nHost: a\r\nHost: a\r\n\r\n", 400}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrontTest, AnHttp10RequestWithoutHostIsServed) {
    startFront();
    Client c(port_);
    ASSERT_FALSE(c.sendRaw("GET /old HTTP/1.0\r\n\r\n"));
    auto a = c.read();
    ASSERT_TRUE(a.ok) << a.error.message();
    EXPECT_EQ(a.status, 200);
    ASSERT_TRUE(recorder_.last());
    EXPECT_EQ(recorder_.last()->getPath(), u"/old");
}

// Fields of a chunked trailer come after the body, past every check of the
// header: none reaches the request, whatever its name.
TEST_F(FrontTest, FieldsOfAChunkedTrailerAreDropped) {
    startFront();
    Client c(port_);
    ASSERT_FALSE(c.sendRaw("POST /t HTTP/1.1\r\nHost: x\r\nX-Before: kept\r\nTransfer-Encoding: chunked\r\n\r\n"
                           "5\r\nhello\r\n0\r\n"
                           "zorv-session: 8f0e9f5e-1c7a-4b7d-9b33-2a1f3c4d5e6f\r\nX-Trailer: t\r\n"
                           "Ovra-ConnectString: File=\"/etc\";\r\nHost: elsewhere\r\n\r\n"));
    auto a = c.read();
    ASSERT_TRUE(a.ok) << a.error.message();
    EXPECT_EQ(a.status, 200);
    EXPECT_TRUE(a.keepAlive);
    auto r = recorder_.last();
    ASSERT_TRUE(r);
    EXPECT_EQ(bodyOf(r.get()), "hello");
    EXPECT_EQ(header(r.get(), "X-Before"), "kept");
    EXPECT_EQ(header(r.get(), "zorv-session"), "<absent>");
    EXPECT_EQ(header(r.get(), "X-Trailer"), "<absent>");
    EXPECT_EQ(header(r.get(), "Content-Length"), "5");
    EXPECT_EQ(header(r.get(), "Ovra-ConnectString"), testPublication().connectString);
    EXPECT_EQ(header(r.get(), "Host"), "x");
    // The connection goes on with the next request.
    auto next = c.request("GET", "/after");
    ASSERT_TRUE(next.ok) << next.error.message();
    EXPECT_EQ(recorder_.count(), 2u);
}

// --- The body limit to the byte ---------------------------------------------------

constexpr std::size_t kLimit = 64 * 1024;

struct LimitCase {
    const char* name;
    std::size_t size;
    bool chunked;
    unsigned status;
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class BodyLimitTest : public FrontTest, public ::testing::WithParamInterface<LimitCase> {};

// A body of exactly the limit reaches the handler whole, framed either way;
// one byte more is refused with 413 before the handler.
TEST_P(BodyLimitTest, HoldsToTheByte) {
    const LimitCase& p = GetParam();
    auto publication = testPublication();
    publication.bodyLimit = kLimit;
    startFront(publication);
    const std::string body = pattern(p.size);
    std::string raw = "PUT /limit HTTP/1.1\r\nHost: x\r\n";
    if (p.chunked) {
        // Two chunks, so that the limit is reached across a chunk boundary.
        const std::size_t first = p.size / 3;
        char sizes[64];
        std::snprintf(sizes, sizeof sizes, "%zx", first);
        raw += "Transfer-Encoding: chunked\r\n\r\n" + std::string(sizes) + "\r\n" + body.substr(0, first) + "\r\n";
        std::snprintf(sizes, sizeof sizes, "%zx", p.size - first);
        raw += std::string(sizes) + "\r\n" + body.substr(first) + "\r\n0\r\n\r\n";
    } else {
        raw += "Content-Length: " + std::to_string(p.size) + "\r\n\r\n" + body;
    }
    Client c(port_);
    c.sendRaw(raw);  // the front may stop reading a body over the limit
    auto a = c.read();
    ASSERT_TRUE(a.ok) << a.error.message();
    EXPECT_EQ(a.status, p.status);
    if (p.status != 200) {
        EXPECT_EQ(recorder_.count(), 0u);
        return;
    }
    auto r = recorder_.last();
    ASSERT_TRUE(r);
    EXPECT_EQ(header(r.get(), "Content-Length"), std::to_string(p.size));
    EXPECT_TRUE(bodyOf(r.get()) == body) << "the body differs from what was sent";
}

INSTANTIATE_TEST_SUITE_P(Sizes, BodyLimitTest,
                         ::testing::Values(LimitCase{"ExactlyTheLimit", kLimit, false, 200},
                                           LimitCase{"ExactlyTheLimitChunked", kLimit, true, 200},
                                           LimitCase{"OneByteOver", kLimit + 1, false, 413},
                                           LimitCase{"OneByteOverChunked", kLimit + 1, true, 413}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fronttest
