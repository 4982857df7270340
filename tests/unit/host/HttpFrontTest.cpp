// The HTTP front over real loopback TCP.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <unistd.h>

#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "FrontTestSupport.h"
#include "HostProcess.h"
#include "SqliteDatabase.h"
#include "core/Logger.h"

namespace fronttest {
namespace {

// --- Requests as the handler sees them ----------------------------------------

TEST_F(FrontTest, RequestReachesTheRequestObject) {
    startFront();
    Client c(port_);
    ASSERT_TRUE(c.connected());
    // The escapes show what the front decodes: %20 in the path becomes a space in getPath(), while
    // the query keeps %41 as sent, and getUrl() keeps both. The two Cookie fields must come out as
    // two values, in the order sent.
    auto a = c.request("GET", "/dir/a%20b?x=1&Name=%41b&flag", {},
                       {{"User-Agent", "front-test/1"}, {"Cookie", "a=1"}, {"Cookie", "b=2"}});
    ASSERT_TRUE(a.ok) << a.error.message();
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "ok");
    EXPECT_EQ(a.header("Content-Length"), "2");

    // No wait is needed here: the handler records the request before it builds the answer, so a
    // client that has its answer finds the request recorded.
    auto r = recorder_.last();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getMethod(), host::kMethodGet);
    EXPECT_EQ(r->getPath(), u"/dir/a b");
    EXPECT_EQ(r->getUrl(), u"/dir/a%20b?x=1&Name=%41b&flag");
    EXPECT_EQ(r->getQueryString(), u"x=1&Name=%41b&flag");
    const auto& params = r->getQueryParameters();
    EXPECT_EQ(params.size(), 3u);
    EXPECT_EQ(params.value(u"x"), u"1");
    EXPECT_EQ(params.value(u"NAME"), u"%41b");  // raw, found without regard to case
    EXPECT_TRUE(params.has(u"flag"));
    EXPECT_EQ(r->getUserAgent(), u"front-test/1");
    EXPECT_EQ(r->getCookieHeaders(host::kHeaderCookie), (std::vector<core::NString>{"a=1", "b=2"}));
    EXPECT_EQ(r->getRemoteAddress(), u"127.0.0.1");
    // Checked on the pointer itself, because bodyOf() gives an empty string both for an absent
    // body and for an empty one.
    EXPECT_FALSE(r->getBody());
}

TEST_F(FrontTest, MethodAndBodyOfAPost) {
    startFront();
    Client c(port_);
    // The form body is expected byte for byte: the front hands it over as a stream and does not
    // turn it into parameters.
    auto a = c.request("POST", "/upload", "name=value", {{"Content-Type", "application/x-www-form-urlencoded"}});
    ASSERT_TRUE(a.ok) << a.error.message();
    auto r = recorder_.last();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getMethod(), host::kMethodPost);
    EXPECT_EQ(r->getContentType(), u"application/x-www-form-urlencoded");
    EXPECT_EQ(bodyOf(r.get()), "name=value");
}

TEST_F(FrontTest, KeepAliveServesSeveralRequestsOnOneConnection) {
    startFront();
    Client c(port_);
    for (int i = 0; i < 3; ++i) {
        auto a = c.request("GET", "/n/" + std::to_string(i));
        ASSERT_TRUE(a.ok) << "request " << i << ": " << a.error.message();
        EXPECT_TRUE(a.keepAlive);
    }
    // Two requests in one write are answered in order.
    ASSERT_FALSE(c.sendRaw("GET /p/1 HTTP/1.1\r\nHost: x\r\n\r\nGET /p/2 HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(c.read().ok);
    ASSERT_TRUE(c.read().ok);
    // Three requests from the loop and two from the single write make five. This is an ASSERT
    // because request(i) returns null past the end, and the lines below dereference what it
    // returns.
    ASSERT_EQ(recorder_.count(), 5u);
    EXPECT_EQ(recorder_.request(0)->getPath(), u"/n/0");
    EXPECT_EQ(recorder_.request(2)->getPath(), u"/n/2");
    EXPECT_EQ(recorder_.request(3)->getPath(), u"/p/1");
    EXPECT_EQ(recorder_.request(4)->getPath(), u"/p/2");
}

TEST_F(FrontTest, ChunkedBodyArrivesWholeWithItsLength) {
    startFront();
    Client c(port_);
    // The chunks are 5 bytes "hello", 1 byte of space and 6 bytes "world!", 12 in all. The
    // extension after the semicolon belongs neither to the chunk's size nor to the body.
    ASSERT_FALSE(c.sendRaw("POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                           "5\r\nhello\r\n1;ext=1\r\n \r\n6\r\nworld!\r\n0\r\n\r\n"));
    auto a = c.read();
    ASSERT_TRUE(a.ok) << a.error.message();
    EXPECT_EQ(a.status, 200);
    auto r = recorder_.last();
    ASSERT_TRUE(r);
    EXPECT_EQ(bodyOf(r.get()), "hello world!");
    EXPECT_EQ(header(r.get(), "Content-Length"), "12");
    // The handler sees the body as if it had been sent with a length: the computed Content-Length
    // stands in place of the transfer coding, which no longer describes the decoded bytes.
    EXPECT_EQ(header(r.get(), "Transfer-Encoding"), "<absent>");
}

// A body sent in one of two framings and where it is expected to be kept. The name becomes part of
// the test's name, so it must be unique in its suite and made of letters and digits.
struct BodyCase {
    const char* name;
    std::size_t size;
    bool chunked;
    bool inFile;
};

class BodySpoolTest : public FrontTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(BodySpoolTest, BodyIsIntactAndSpooledBeyondOneMebibyte) {
    const auto& p = GetParam();
    startFront();
    Client c(port_);
    const std::string body = pattern(p.size);
    if (p.chunked) {
        std::string raw = "PUT /big HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
        // 2 MiB is 2097152 bytes: six chunks of 300000 and a last one of 297152, which substr()
        // cuts short by itself.
        for (std::size_t at = 0; at < body.size(); at += 300000) {
            const auto piece = body.substr(at, 300000);
            char size[32];
            // Chunk sizes are written in hexadecimal: 300000 goes out as 493e0. The line end is
            // part of the format, so the data can follow directly.
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            raw += size + piece + "\r\n";
        }
        raw += "0\r\n\r\n";
        ASSERT_FALSE(c.sendRaw(raw));
        auto a = c.read();
        ASSERT_TRUE(a.ok) << a.error.message();
        EXPECT_EQ(a.status, 200);
    } else {
        auto a = c.request("PUT", "/big", body);
        ASSERT_TRUE(a.ok) << a.error.message();
        EXPECT_EQ(a.status, 200);
    }
    auto r = recorder_.last();
    ASSERT_TRUE(r);
    auto stream = r->getBody();
    ASSERT_TRUE(stream);
    // A non-empty path marks a stream backed by a file, an empty one a body held in memory. The
    // 1000-byte case expects memory, both 2 MiB cases a file.
    EXPECT_EQ(!core::file_stream_path(stream.get()).empty(), p.inFile);
    EXPECT_EQ(stream->size(), body.size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both bodies on a failure, here up
    // to 2 MiB each.
    EXPECT_TRUE(bodyOf(r.get()) == body) << "the body differs from what was sent";
}

INSTANTIATE_TEST_SUITE_P(Sizes, BodySpoolTest,
                         ::testing::Values(BodyCase{"SmallInMemory", 1000, false, false},
                                           BodyCase{"TwoMebibytesInFile", 2 * 1024 * 1024, false, true},
                                           BodyCase{"ChunkedTwoMebibytesInFile", 2 * 1024 * 1024, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Requests the front refuses itself -----------------------------------------

class RefusalTest : public FrontTest, public ::testing::WithParamInterface<RefusalCase> {
protected:
    // This overload hides the one of FrontTest, so the call has to name the base class: an
    // unqualified call with three arguments would find just this function and not compile.
    void expectRefusedAndServingOn(bool endSending) {
        FrontTest::expectRefusedAndServingOn(GetParam().raw, GetParam().status, endSending);
    }
};

TEST_P(RefusalTest, AnswersClosesAndKeepsServing) {
    auto publication = testPublication();
    // Well below the 4 MiB of testPublication(), so that the 256 KiB of the chunked case are past
    // the limit without a large request.
    publication.bodyLimit = 64 * 1024;
    startFront(publication);
    // The client leaves its sending side open, so the refusal has to follow from the bytes already
    // sent and not from the end of the stream.
    expectRefusedAndServingOn(false);
}

// Builds a complete chunked request whose body is total rounded up to whole pieces of 16 KiB: 256
// KiB gives 16 chunks, 1 byte would give one. The request is well formed, so that its size is the
// one reason to refuse it.
std::string chunkedOver(std::size_t total) {
    std::string raw = "POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string piece(16 * 1024, 'z');
    // 4000 is the hexadecimal size of the piece, 16384 bytes. The two must change together, or the
    // case fails as a malformed chunk instead of a body too large.
    for (std::size_t sent = 0; sent < total; sent += piece.size()) raw += "4000\r\n" + piece + "\r\n";
    return raw + "0\r\n\r\n";
}

// The two 413 cases reach the limit differently. The declared one sends no body at all, so the
// length in the header must be enough to refuse it; the chunked one announces no total, so the
// front has to count what arrives.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    ::testing::Values(
        RefusalCase{"DeclaredBodyTooLarge", "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000\r\n\r\n", 413},
        RefusalCase{"ChunkedBodyTooLarge", chunkedOver(256 * 1024), 413},
        RefusalCase{"HeaderTooLarge", "GET /x HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'b') + "\r\n\r\n",
                    431},
        RefusalCase{"Garbage", "GARBAGE\r\n\r\n", 400},
        RefusalCase{"BadVersion", "GET /x HTTP/9x\r\nHost: x\r\n\r\n", 400},
        RefusalCase{"HeaderWithoutColon", "GET /x HTTP/1.1\r\nHost x\r\n\r\n", 400},
        RefusalCase{"BadContentLength", "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 12a\r\n\r\n", 400},
        RefusalCase{"BadChunkSize", "POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n",
                    400},
        RefusalCase{"TargetNotAPath", "GET x HTTP/1.1\r\nHost: x\r\n\r\n", 400}),
    [](const auto& info) { return std::string(info.param.name); });

// A request cut short by the end of what the client sends is answered 400
// before the close: the client still reads, and learns why.
class TruncatedRequestTest : public RefusalTest {};

TEST_P(TruncatedRequestTest, IsAnswered400AndNeverHandled) {
    // The default limit of 4 MiB is far above the lengths declared in these cases, so what is left
    // to refuse is the missing rest of the request.
    startFront();
    expectRefusedAndServingOn(true);
}

// Each case stops at another stage of reading: in the request line, before the blank line that
// ends the header, after 4 of 100 declared bytes, and after 4 bytes of a chunk of 16 (10 in
// hexadecimal).
INSTANTIATE_TEST_SUITE_P(
    Cases, TruncatedRequestTest,
    ::testing::Values(
        RefusalCase{"RequestLine", "GET /x HT", 400}, RefusalCase{"Header", "GET /x HTTP/1.1\r\nHost: x\r\n", 400},
        RefusalCase{"Body", "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\npart", 400},
        RefusalCase{"ChunkedBody", "POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n10\r\npart", 400}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Caps on connections and the pace of bodies ----------------------------------

// The caps of a front that allows two open connections, `perAddress` of one
// address, the test's own peer trusted or not.
struct CapCase {
    const char* name;
    std::uint64_t perAddress;
    bool trusted;
    unsigned servedAtOnce;  // connections of 127.0.0.1 served while all stay open
};

void PrintTo(const CapCase& c, std::ostream* out) { *out << c.name; }

class ConnectionCapTest : public FrontTest, public ::testing::WithParamInterface<CapCase> {};

// Connections past a cap are closed at once without an answer; those open
// go on being served, and a connection that closes makes room.
TEST_P(ConnectionCapTest, ClosesNewConnectionsAndServesTheOpenOnes) {
    // servedAtOnce is the cap that binds first. With a total of 2, a per-address cap of 10 leaves
    // 2 connections and one of 1 leaves 1; for a trusted peer the per-address cap of 1 does not
    // apply, so the total of 2 decides again.
    const CapCase& p = GetParam();
    auto publication = testPublication();
    publication.connections.max = 2;
    publication.connections.perAddress = p.perAddress;
    if (p.trusted) publication.trustedProxies = {"127.0.0.1"};
    startFront(publication);
    // The helper opens exactly as many connections as the cap allows before it tries three more. A
    // servedAtOnce above the real cap fails while opening, one below it fails when a further
    // connection is served.
    expectCapHolds(p.servedAtOnce, 3);
}

INSTANTIATE_TEST_SUITE_P(Caps, ConnectionCapTest,
                         ::testing::Values(CapCase{"InAll", 10, false, 2}, CapCase{"OfOneAddress", 1, false, 1},
                                           CapCase{"OfATrustedProxyOnlyInAll", 1, true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The process's descriptor limit lowered to the descriptors open now, so
// that no new one can be made, and raised again at the end.
class DescriptorsExhausted {
public:
    // open() returns the lowest free descriptor number, and the limit is one more than the highest
    // number allowed. If 0 to 11 are in use, open() gives 12; with the limit set to 12 each number
    // below it is taken, and the next descriptor is refused.
    DescriptorsExhausted() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(lowestFree);
        rlimit lowered = saved_;
        // The soft limit alone is lowered. The hard limit stays as it was, so the destructor may
        // raise the soft one again without special rights.
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
        active_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    // Runs at the end of the scope, also when a failed ASSERT leaves the test early; otherwise the
    // tests that follow in this process would run without descriptors.
    ~DescriptorsExhausted() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    // False when the limit could not be lowered; the test then stops rather than check a front
    // that still has descriptors.
    bool active() const { return active_; }

private:
    rlimit saved_{};
    bool active_ = false;
};

// True when the server ends the connection of the descriptor within kWait.
bool endedByServer(int fd) {
    pollfd p{fd, POLLIN, 0};
    // poll() gives 0 when the time runs out and -1 on an error; both count as not ended.
    if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kWait).count())) <= 0) return false;
    char byte;
    // recv() gives 0 for an orderly close and a negative value for a reset, and either is an end.
    // A byte received means that the server answered instead.
    return ::recv(fd, &byte, 1, 0) <= 0;
}

// Out of descriptors, a connection waiting to be accepted is closed at once
// instead of waiting in the queue; the open connections are served, and so
// are new ones once descriptors are free again.
TEST_F(FrontTest, OutOfDescriptorsWaitingConnectionsAreClosedAndTheOpenOnesServed) {
    auto publication = testPublication();
    // High enough that the cap on connections plays no part: the closes seen below then come from
    // the lack of descriptors.
    publication.connections.max = 1000;
    startFront(publication);
    Client open(port_);
    // The request is served before the limit is lowered, so this connection already has its
    // descriptors on both sides.
    ASSERT_TRUE(open.request("GET", "/open").ok);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> waiting(3);
    // The sockets are made ahead because socket() needs a free descriptor and connect() does not.
    // A Client created while the descriptors are exhausted could not get one, hence the raw
    // sockets.
    for (int& fd : waiting) fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    {
        DescriptorsExhausted exhausted;
        ASSERT_TRUE(exhausted.active());
        for (int fd : waiting) {
            // connect() succeeds although the front cannot accept: the kernel completes the
            // handshake for a listening socket and queues the connection.
            ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            EXPECT_TRUE(endedByServer(fd)) << "a connection waits while the front has no descriptor for it";
        }
        auto a = open.request("GET", "/still");
        ASSERT_TRUE(a.ok) << a.error.message();
        EXPECT_EQ(a.status, 200);
    }
    // The limit is restored by now, at the end of the block above, so the new Client and the front
    // can both get a descriptor again.
    for (int fd : waiting) ::close(fd);
    Client next(port_);
    auto a = next.request("GET", "/after");
    ASSERT_TRUE(a.ok) << a.error.message();
    EXPECT_EQ(a.status, 200);
}

// How a body arrives too slowly: its deadline or the least rate.
struct PaceCase {
    const char* name;
    std::uint64_t bodySeconds;
    std::uint64_t bodyMinRate;
};

void PrintTo(const PaceCase& c, std::ostream* out) { *out << c.name; }

class BodyPaceTest : public FrontTest, public ::testing::WithParamInterface<PaceCase> {};

// A body that arrives too slowly is answered 408 and the connection closed;
// the handler never sees it.
TEST_P(BodyPaceTest, SlowBodyIsAnswered408AndClosed) {
    auto publication = testPublication();
    publication.connections.bodySeconds = GetParam().bodySeconds;
    publication.connections.bodyMinRate = GetParam().bodyMinRate;
    auto settings = testSettings();
    // A short grace lets the least rate be judged soon after the body starts.
    settings.bodyRateGrace = 100ms;
    startFront(publication, settings);
    Client c(port_);
    // Two of the 100 declared bytes, then silence. At a least rate of 1000 bytes a second these
    // are too few once the grace of 100 ms is over.
    ASSERT_FALSE(c.sendRaw("POST /slow HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nab"));
    auto a = c.read();  // within the idle timeout, so neither wait is the idle one
    ASSERT_TRUE(a.ok) << a.error.message();
    EXPECT_EQ(a.status, 408);
    EXPECT_FALSE(a.keepAlive);
    EXPECT_TRUE(c.closedByServer());
    EXPECT_EQ(recorder_.count(), 0u);
}

// Each case leaves one cause. The first has a deadline of one second and a least rate of 0; the
// second has a deadline of 300 seconds, far beyond the 10 seconds the client waits, so its 408
// must come from the rate.
INSTANTIATE_TEST_SUITE_P(Paces, BodyPaceTest,
                         ::testing::Values(PaceCase{"PastTheDeadline", 1, 0}, PaceCase{"BehindTheLeastRate", 300, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

// A body that keeps to the least rate is read whole however long it takes
// within the deadline, also past the grace.
TEST_F(FrontTest, BodyAtTheLeastRateIsServed) {
    auto publication = testPublication();
    // Far below the pace of the client, so that a slow machine that stretches the sleeps does not
    // push the body under the rate.
    publication.connections.bodyMinRate = 10;
    auto settings = testSettings();
    settings.bodyRateGrace = 100ms;
    startFront(publication, settings);
    Client c(port_);
    ASSERT_FALSE(c.sendRaw("POST /steady HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n"));
    const std::string body = pattern(100);
    // Four pieces, sent at about 0, 50, 100 and 150 ms. The last leaves after the grace of 100 ms,
    // when the rate already counts.
    for (std::size_t sent = 0; sent < body.size(); sent += 25) {
        ASSERT_FALSE(c.sendRaw(body.substr(sent, 25)));
        std::this_thread::sleep_for(50ms);  // 500 bytes a second, the last past the grace
    }
    auto a = c.read();
    ASSERT_TRUE(a.ok) << a.error.message();
    EXPECT_EQ(a.status, 200);
    ASSERT_TRUE(recorder_.last());
    // last() returns a counted pointer by value. The temporary lives to the end of the full
    // expression, so the raw pointer stays valid throughout bodyOf().
    EXPECT_EQ(bodyOf(recorder_.last().get()), body);
}

// --- Headers the front owns -----------------------------------------------------

TEST_F(FrontTest, ClientOvraHeadersNeverReachTheRequestButThePublicationsDo) {
    auto publication = testPublication();
    publication.baseLocation = "/demo";
    // startFront() takes its own copy, so the publication here still holds the values the checks
    // below compare with.
    startFront(publication);
    Client c(port_);
    auto a = c.request("GET", "/demo/x", {},
                       {{"Ovra-ConnectString", "File=\"/etc\";"},
                        {"ovra-zoneinfo", "client-zone"},
                        {"OVRA-ApplicationName", "spoofed"},
                        {"Ovra-serverUserName", "admin"},
                        {"Ovra_BaseLocation", "/elsewhere"},
                        {"X-Other", "kept"}});
    ASSERT_TRUE(a.ok) << a.error.message();
    auto r = recorder_.last();
    ASSERT_TRUE(r);
    // The first value of each name is the host's: a client's header would be found first.
    EXPECT_EQ(header(r.get(), "Ovra-ConnectString"), publication.connectString);
    EXPECT_EQ(header(r.get(), "Ovra-ZoneInfo"), "zone-5");
    EXPECT_EQ(header(r.get(), "Ovra-ApplicationName"), "FrontTest");
    EXPECT_EQ(header(r.get(), "Ovra-BaseLocation"), "/demo");
    // testPublication() sets no such name, so there is no value of the host to replace the
    // client's with: the field has to be missing. The form with an underscore is dropped just the
    // same.
    EXPECT_EQ(header(r.get(), "Ovra-serverUserName"), "<absent>");
    EXPECT_EQ(header(r.get(), "Ovra_BaseLocation"), "<absent>");
    EXPECT_EQ(header(r.get(), "X-Other"), "kept");
}

struct ForwardCase {
    const char* name;
    std::vector<std::string> trustedProxies;
    std::string forwarded;
    std::string expectedHeader;
    std::u16string expectedRemote;
};

class ForwardedForTest : public FrontTest, public ::testing::WithParamInterface<ForwardCase> {};

TEST_P(ForwardedForTest, PassesOnlyFromTrustedPeers) {
    const auto& p = GetParam();
    auto publication = testPublication();
    publication.trustedProxies = p.trustedProxies;
    startFront(publication);
    Client c(port_);
    auto a = c.request("GET", "/f", {}, {{"X-Forwarded-For", p.forwarded}});
    ASSERT_TRUE(a.ok) << a.error.message();
    auto r = recorder_.last();
    ASSERT_TRUE(r);
    EXPECT_EQ(header(r.get(), "X-Forwarded-For"), p.expectedHeader);
    EXPECT_EQ(r->getRemoteAddress(), p.expectedRemote);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, ForwardedForTest,
    ::testing::Values(ForwardCase{"Untrusted", {}, "10.1.1.1, 10.2.2.2", "<absent>", u"127.0.0.1"},
                      ForwardCase{"OtherProxyTrusted", {"10.9.9.9"}, "10.2.2.2", "<absent>", u"127.0.0.1"},
                      ForwardCase{"Trusted", {"127.0.0.1"}, "10.1.1.1, 10.2.2.2", "10.1.1.1, 10.2.2.2", u"10.2.2.2"},
                      ForwardCase{"TrustedButNotAnAddress", {"127.0.0.1"}, "unknown", "unknown", u"127.0.0.1"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Base location --------------------------------------------------------------

struct BaseCase {
    // A request target and what becomes of it below the base location /demo. The path and url are
    // compared for status 200; the 404 cases leave them empty.
    const char* name;
    std::string target;
    unsigned status;
    std::u16string path;  // as the request object sees it
    std::u16string url;
};

class BaseLocationTest : public FrontTest, public ::testing::WithParamInterface<BaseCase> {};

TEST_P(BaseLocationTest, StripsTheBaseLocationAndAnswers404OutsideIt) {
    const auto& p = GetParam();
    auto publication = testPublication();
    publication.baseLocation = "/demo";
    startFront(publication);
    Client c(port_);
    auto a = c.request("GET", p.target);
    ASSERT_TRUE(a.ok) << a.error.message();
    EXPECT_EQ(a.status, p.status);
    if (p.status == 404) {
        // The front answers by itself, before the handler. Checked ahead of the next request,
        // which does reach the handler and would raise the count.
        EXPECT_EQ(recorder_.count(), 0u);
        // The connection stays usable after a 404.
        auto next = c.request("GET", "/demo/");
        ASSERT_TRUE(next.ok) << next.error.message();
        EXPECT_EQ(next.status, 200);
        return;
    }
    auto r = recorder_.last();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getPath(), p.path);
    EXPECT_EQ(r->getUrl(), p.url);
}

// The base is matched by whole segments: /demox/y begins with the same letters but lies outside.
// When nothing is left after the base a slash takes its place, so /demo?cmd=1 becomes the path /
// and the url /?cmd=1. In the absolute form, scheme and host go before the base is matched.
INSTANTIATE_TEST_SUITE_P(
    Targets, BaseLocationTest,
    ::testing::Values(BaseCase{"Below", "/demo/qorib/x?a=1", 200, u"/qorib/x", u"/qorib/x?a=1"},
                      BaseCase{"TheBaseItself", "/demo", 200, u"/", u"/"},
                      BaseCase{"BaseWithQuery", "/demo?cmd=1", 200, u"/", u"/?cmd=1"},
                      BaseCase{"AbsoluteForm", "http://127.0.0.1/demo/e1/x", 200, u"/e1/x", u"/e1/x"},
                      BaseCase{"Outside", "/other/x", 404, u"", u""},
                      BaseCase{"PrefixOfASegment", "/demox/y", 404, u"", u""},
                      BaseCase{"Root", "/", 404, u"", u""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Answers ----------------------------------------------------------------------

std::string inflateAll(const std::string& compressed) {
    // Zeroed so that the allocator fields are null, which makes zlib use its own allocation
    // functions.
    z_stream z{};
    // 15 is the largest window, and adding 32 lets zlib recognise either wrapper from the first
    // bytes, so one function serves both encodings. Raw deflate data without a wrapper would fail.
    EXPECT_EQ(inflateInit2(&z, 15 + 32), Z_OK);  // zlib or gzip wrapper
    std::string out;
    char buffer[65536];
    // The input pointer of zlib is not const unless the library is configured so, but inflate()
    // does not write through it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    int rc = Z_OK;
    // The loop runs until the end of the stream or an error. Input that is cut short ends it too:
    // with no bytes left and no progress, inflate() returns Z_BUF_ERROR, and the check after the
    // loop fails.
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        // Appended before rc is looked at, because the call that returns Z_STREAM_END can also
        // deliver the last bytes. What avail_out still counts was not written.
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    EXPECT_EQ(rc, Z_STREAM_END);
    inflateEnd(&z);
    return out;
}

struct EncodingCase {
    const char* name;
    std::uint32_t encoding;
    const char* header;
};

class CompressedAnswerTest : public FrontTest, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(CompressedAnswerTest, BodyIsCompressedOnTheWay) {
    const std::string text = pattern(300 * 1024);
    recorder_.respondWith([&](host::IHttpRequest*, host::IHttpResponse* response) {
        response->setStatus(200);
        response->setContentType(u"text/plain", u"utf-8");
        // The handler writes plain text and merely names the encoding; compressing it is left to
        // what lies between its writer and the socket.
        response->setContentEncoding(GetParam().encoding);
        response->getBodyWriter()->write(text.data(), text.size());
    });
    startFront();
    Client c(port_);
    auto a = c.request("GET", "/z", {}, {{"Accept-Encoding", "gzip, deflate"}});
    ASSERT_TRUE(a.ok) << a.error.message();
    EXPECT_EQ(a.header("Content-Encoding"), GetParam().header);
    // The pattern repeats every 26 bytes within blocks of 4096, so it compresses well; a body of
    // the full size would mean that it went out uncompressed.
    EXPECT_LT(a.body.size(), text.size());
    EXPECT_TRUE(inflateAll(a.body) == text) << "the inflated body differs";
    // The connection stays usable: the compressed body was framed correctly.
    auto next = c.request("GET", "/z");
    ASSERT_TRUE(next.ok) << next.error.message();
}

INSTANTIATE_TEST_SUITE_P(Encodings, CompressedAnswerTest,
                         ::testing::Values(EncodingCase{"Gzip", host::kEncodingGzip, "gzip"},
                                           EncodingCase{"Deflate", host::kEncodingDeflate, "deflate"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrontTest, LargeAnswerArrivesIntactAndHeadGetsNoBody) {
    const std::string text = pattern(3 * 1024 * 1024);  // beyond the answer's memory threshold
    recorder_.respondWith([&](host::IHttpRequest*, host::IHttpResponse* response) {
        response->setStatus(200);
        response->setContentType(u"application/octet-stream", u"");
        response->setHeaderNarrow("X-Answer", core::NString("yes"));
        response->getBodyWriter()->write(text.data(), text.size());
    });
    startFront();
    Client c(port_);
    auto head = c.request("HEAD", "/file");
    ASSERT_TRUE(head.ok) << head.error.message();
    // The answer to HEAD carries the length that GET would have, 3145728, though no body follows
    // it.
    EXPECT_EQ(head.header("Content-Length"), std::to_string(text.size()));
    EXPECT_EQ(head.header("X-Answer"), "yes");
    auto get = c.request("GET", "/file");  // on the same connection: HEAD sent no body
    ASSERT_TRUE(get.ok) << get.error.message();
    EXPECT_TRUE(get.body == text) << "the answer body differs";
    EXPECT_EQ(get.header("Content-Type"), "application/octet-stream");
}

TEST_F(FrontTest, AnswerWithoutStatusGoesOutAs200AndIsLogged) {
    std::mutex mutex;
    std::vector<std::string> lines;
    // The sink runs on whichever thread logs, so the lines are collected under the mutex.
    core::RODE_LoggerBase::setSink([&](const core::LogRecord& record) {
        std::lock_guard lock(mutex);
        if (record.level == core::LogLevel::Debug) lines.push_back(core::format_log_line(record));
    });
    // Level and sink belong to the whole process, not to this front, so the level is kept here to
    // be put back.
    const auto level = core::RODE_LoggerBase::level();
    core::RODE_LoggerBase::setLevel(core::LogLevel::Debug);
    recorder_.respondWith([](host::IHttpRequest*, host::IHttpResponse* response) {
        response->getBodyWriter()->write("written", 7);
    });
    startFront();
    Client c(port_);
    auto a = c.request("GET", "/no/status/here");
    // Stopped before the sink is removed, so that a record written after the answer had left is
    // still collected. TearDown calls stop() once more, which therefore has to work on a stopped
    // front.
    front_->stop();
    core::RODE_LoggerBase::setLevel(level);
    core::RODE_LoggerBase::setSink({});
    // The assertions wait until the logger is restored: an ASSERT that fails returns at once and
    // would leave a sink that refers to the local mutex and lines.
    ASSERT_TRUE(a.ok) << a.error.message();
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "written");
    std::lock_guard lock(mutex);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("/no/status/here") != std::string::npos; }))
        << "no debug record names the path";
}

TEST_F(FrontTest, HandlerExceptionAnswers500WithoutItsText) {
    core::RODE_LoggerBase::setSink([](const core::LogRecord&) {});
    recorder_.respondWith([](host::IHttpRequest*, host::IHttpResponse*) {
        throw core::Exception(u"secret password 12345");
    });
    startFront();
    Client c(port_);
    auto a = c.request("GET", "/boom");
    core::RODE_LoggerBase::setSink({});
    ASSERT_TRUE(a.ok) << a.error.message();
    EXPECT_EQ(a.status, 500);
    // The text of the exception must stay on the server; the client learns the status alone.
    EXPECT_EQ(a.body.find("secret"), std::string::npos);
    // The connection and the front go on.
    recorder_.respondWith({});
    // With the empty Respond set above, the recorder falls back to its plain 200 answer. The
    // handler copies the function for each request, so the change holds from this one on.
    auto next = c.request("GET", "/fine");
    ASSERT_TRUE(next.ok) << next.error.message();
    EXPECT_EQ(next.status, 200);
}

class SecureCookieTest : public FrontTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SecureCookieTest, CookiesAreSecureWhenThePublicationIs) {
    recorder_.respondWith([](host::IHttpRequest*, host::IHttpResponse* response) {
        response->setStatus(200);
        response->setCookie(u"/", u"zorv-session", u"abc", -1);
    });
    auto publication = testPublication();
    publication.secure = GetParam();
    startFront(publication);
    Client c(port_);
    auto a = c.request("GET", "/cookie");
    ASSERT_TRUE(a.ok) << a.error.message();
    const std::string cookie(a.header("Set-Cookie"));
    // rfind() from position 0 can match at the start alone, so this tests that the field begins
    // with the cookie's name and value.
    EXPECT_EQ(cookie.rfind("zorv-session=abc", 0), 0u) << cookie;
    // Checks both directions: the attribute is there when the publication is secure and missing
    // when it is not.
    EXPECT_EQ(cookie.find("Secure") != std::string::npos, GetParam()) << cookie;
}

INSTANTIATE_TEST_SUITE_P(Publication, SecureCookieTest, ::testing::Bool());

// --- Durability -------------------------------------------------------------------

// Holds every flush of the log syncer until released, in place of fdatasync.
class HeldDataSync {
public:
    HeldDataSync() : previous_(backend::SqliteDatabase::replaceDataSync(&HeldDataSync::sync)) {}
    // Releases before it restores the hook, since a flush waiting in sync() has no time limit of
    // its own. As a destructor it also does so when a failed ASSERT leaves the test.
    ~HeldDataSync() {
        release();
        backend::SqliteDatabase::replaceDataSync(previous_);
    }
    // True once a flush waits.
    bool waitUntilHeld() {
        std::unique_lock lock(state().mutex);
        return state().changed.wait_for(lock, kWait, [] { return state().held > 0; });
    }
    void release() {
        std::lock_guard lock(state().mutex);
        state().released = true;
        state().changed.notify_all();
    }

private:
    // Shared through a static because the hook is a plain function, which cannot carry a pointer
    // to the object. Nothing sets released back to false, so flushes pass straight through once
    // release() has run.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        // Counts the flushes that have arrived and is not lowered when they go on.
        int held = 0;
        bool released = false;
    };
    static State& state() {
        static State s;
        return s;
    }
    static int sync(int fd) {
        {
            // The inner scope gives up the mutex before the real fdatasync(), so that a slow disk
            // blocks neither release() nor another flush here.
            std::unique_lock lock(state().mutex);
            ++state().held;
            state().changed.notify_all();
            state().changed.wait(lock, [] { return state().released; });
        }
        return ::fdatasync(fd);
    }

    const backend::SqliteDatabase::DataSync previous_;
};

// A request that commits: not one byte of its answer leaves while the log
// syncer has not put the commit on disk (a kill of the machine would lose
// the commit after the client had its answer); once it has, the answer goes.
TEST_F(FrontTest, AnAnswerLeavesOnlyOnceWhatItsRequestStoredIsOnDisk) {
    // The process id keeps the folders of test processes running side by side apart.
    const auto folder = std::filesystem::temp_directory_path() / ("zorv-held-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // The host's wait for the disk is the file infobase's service, as in zorvhost.
    host::HostProcess process;
    process.registerPlatformServices();
    ASSERT_TRUE(process.loadComponent("BackendComponent")) << process.lastLoadError();
    core::RODE_Process* const previous = core::current_process();
    core::set_current_process(&process);
    {
        backend::SqliteDatabase database((folder / "held.db").string());
        database.execute("CREATE TABLE t(v TEXT)");
        // The flush for the new table must be over before the hook is in place. Otherwise the hook
        // could hold that one, and waitUntilHeld() would report it in place of the handler's
        // commit.
        ASSERT_TRUE(backend::SqliteDatabase::waitForDurableCommits());
        // Declared after the database and so destroyed before it: the waiting flush is let go
        // while the database still exists.
        HeldDataSync held;
        recorder_.respondWith([&](host::IHttpRequest*, host::IHttpResponse* response) {
            backend::SqliteDatabase::Transaction transaction(database);
            database.prepare("INSERT INTO t(v) VALUES('x')").run();
            transaction.commit();
            response->setStatus(200);
            response->getBodyWriter()->write("stored", 6);
        });
        startFront();
        Client client(port_);
        ASSERT_FALSE(client.sendRaw("POST /store HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"));
        ASSERT_TRUE(recorder_.waitForCount(1));
        // The count above shows merely that the request arrived, as it is recorded before the
        // handler's work. A held flush shows that the commit was made, so the silence checked
        // below is that of an answer being kept back.
        ASSERT_TRUE(held.waitUntilHeld()) << "the commit never reached the log syncer";
        // An answer released early would be here within a moment.
        for (int look = 0; look < 20; ++look) {
            // Twenty looks 10 ms apart watch the socket for about 200 ms without reading from it.
            ASSERT_EQ(client.bytesWaiting(), 0u) << "answer bytes left before the commit was on disk";
            std::this_thread::sleep_for(10ms);
        }
        held.release();
        const auto a = client.read();
        ASSERT_TRUE(a.ok) << a.error.message();
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.body, "stored");
        // Stopped inside the block because the handler refers to the database, which is destroyed
        // at its end.
        front_->stop();
    }
    // The current process is a global pointer, put back before the local process it points to is
    // destroyed.
    core::set_current_process(previous);
    std::filesystem::remove_all(folder);
}

// --- Shutdown ---------------------------------------------------------------------

TEST_F(FrontTest, StopLetsTheRequestInFlightFinishAndClosesIdleConnections) {
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    recorder_.respondWith([&](host::IHttpRequest*, host::IHttpResponse* response) {
        std::unique_lock lock(mutex);
        // The wait has a bound, so that a test that fails before it sets release still ends.
        cv.wait_for(lock, kWait, [&] { return release; });
        response->setStatus(200);
        response->getBodyWriter()->write("late", 4);
    });
    startFront();
    Client idle(port_);
    ASSERT_TRUE(idle.connected());
    Client busy(port_);
    ASSERT_FALSE(busy.sendRaw("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"));
    // stop() may begin only after the request has reached the handler; a connection whose request
    // was not yet read would count as idle and be closed.
    ASSERT_TRUE(recorder_.waitForCount(1));

    auto stopped = std::async(std::launch::async, [&] { return front_->stop(); });
    // Seen before the handler is released, which shows that idle connections do not wait for the
    // busy one.
    EXPECT_TRUE(idle.closedByServer());
    EXPECT_EQ(stopped.wait_for(200ms), std::future_status::timeout) << "stop() returned with a request in flight";
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    auto a = busy.read();
    ASSERT_TRUE(a.ok) << a.error.message();
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "late");
    // The answer itself must announce the close, so that the client does not send another request
    // on this connection.
    EXPECT_FALSE(a.keepAlive);
    ASSERT_EQ(stopped.wait_for(kWait), std::future_status::ready);
    EXPECT_TRUE(stopped.get()) << "every handler returned";
    Client after(port_);
    // After stop() the port no longer takes connections.
    EXPECT_FALSE(after.connected());
}

// A handler that does not return holds stop() up no longer than the stop
// timeout and, after the forced close, the close timeout. The front may be
// destroyed meanwhile: its state lives on until the handler returns, and goes
// then (with the handler, which the test sees by a token it holds).
TEST_F(FrontTest, StopReturnsWhileAHandlerRunsOnAndTheStateGoesAfterIt) {
    std::promise<void> entered, release, gone;
    std::shared_future<void> released = release.get_future().share();
    // The pointer is null, but a shared_ptr built with a deleter still calls it when the last
    // owner goes. That call fulfils gone.
    std::shared_ptr<void> token(nullptr, [&gone](void*) { gone.set_value(); });
    zorvhost::RequestHandler handler = [&entered, released, token](host::IHttpRequest*,
                                                                     host::IResponseFactory* factory) {
        entered.set_value();
        // Bounded at 100 seconds, ten times the wait the test allows stop(), so that to the test
        // this handler does not return by itself.
        released.wait_for(10 * kWait);
        auto answer = factory->newAnswer();
        answer->finish();
        return core::ComPtr<core::IUnknown>(answer);
    };
    // The test gives up its own share, and the handler is moved into the front below. The token is
    // then held by the front's state alone, and its end marks the end of that state.
    token.reset();
    auto settings = testSettings();
    settings.stopTimeout = 20ms;
    settings.closeTimeout = 20ms;
    front_ = std::make_unique<zorvhost::HttpFront>(settings, testPublication(), std::move(handler));
    front_->start();
    // The port is asked of the front because startFront() is not used here and port_ is still 0.
    Client busy(front_->port());
    ASSERT_FALSE(busy.sendRaw("GET /never HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_EQ(entered.get_future().wait_for(kWait), std::future_status::ready);

    auto stopped = std::async(std::launch::async, [&] { return front_->stop(); });
    const bool returned = stopped.wait_for(kWait) == std::future_status::ready;
    if (!returned) release.set_value();  // let a stop() that waits on go, so that the test ends
    EXPECT_TRUE(returned) << "stop() waited for a handler that does not return";
    // false means that stop() gave up on a handler; the two tests of a released handler get true.
    EXPECT_FALSE(stopped.get()) << "stop() says a handler still runs";
    EXPECT_TRUE(busy.closedByServer());
    // Destroys the front while its handler is still waiting. TearDown then finds no front to stop.
    front_.reset();
    // A promise can be fulfilled once, and a second set_value() would throw, so this is skipped
    // when the release was already given above.
    if (returned) release.set_value();
    EXPECT_EQ(gone.get_future().wait_for(kWait), std::future_status::ready)
        << "the front's state outlives the handler that returned";
}

}  // namespace
}  // namespace fronttest
