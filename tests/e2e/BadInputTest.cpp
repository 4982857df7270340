// Bad input over HTTP against a running zorvhost: truncated, oversized and
// malformed requests, invalid UTF-8, NULs, odd numbers and parameters, and
// paths of thousands of segments, each against the paths the server
// serves. Every request gets an answer where HTTP allows one, never 500, and
// the server serves on afterwards.
#include "HostFixture.h"

namespace {

constexpr std::uint64_t kBodyLimit = 65536;  // the publication's, small enough to exceed quickly

// Sends the bytes, ends the sending side (so that the server sees the end of
// what the client sends) and reads until the server closes, bounded by kWait.
// Empty when the connection ended without an answer.
std::string sendAndHalfClose(std::uint16_t port, const std::string& bytes) {
    const int fd = connectTo(port);
    if (fd < 0) return {};
    // The server may answer and stop reading before everything is sent (an oversized body).
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return answer;
}

// The final answer (after any 100 Continue).
Answer finalAnswer(std::string text) {
    static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    while (text.rfind(kContinue, 0) == 0) text.erase(0, kContinue.size());
    return parseAnswer(text);
}

// A path the server serves, with the answers of its plain request without
// and within a session (0: not sent within one; logout would end it).
struct Served {
    const char* method;
    const char* path;
    int status;
    int inSession;
};

constexpr Served kServed[] = {
    {"GET", "/qorib/nosuchcommand", 404, 404}, {"GET", "/qorib/ping", 403, 200}, {"GET", "/qorib/users", 200, 200},
    {"POST", "/qorib/clearpool", 400, 400},    {"POST", "/qorib/logout", 200, 0}, {"GET", "/qorib", 404, 404},
    {"GET", "/hs/none/x", 404, 404},           {"GET", "/ws/none", 404, 404},    {"GET", "/odata/x", 404, 404},
    {"GET", "/e1/x", 404, 404},                {"GET", "/", 404, 404},
};

// A request to a served path: `more` is added to the target, the headers
// follow the usual ones, the body goes with its length unless `framing`
// says otherwise; only the first `keep` bytes are sent, less the last `cut`.
struct Request {
    std::string more;
    std::vector<std::string> headers;
    std::string body;
    std::optional<std::string> framing;  // replaces "Content-Length: <body size>"
    std::size_t cut = 0;
    std::size_t keep = std::string::npos;
    std::string host = "Host: 127.0.0.1\r\n";  // the Host fields, each with its line end
};

std::string compose(const Served& served, const Request& r) {
    std::string text = std::string(served.method) + " " + served.path + r.more + " HTTP/1.1\r\n" + r.host;
    for (const auto& h : r.headers) text += h + "\r\n";
    text += r.framing ? *r.framing : "Content-Length: " + std::to_string(r.body.size());
    text += "\r\n\r\n" + r.body;
    text.resize(std::min(r.keep, text.size()));
    return text.substr(0, text.size() - std::min(r.cut, text.size()));
}

constexpr int kAsPlain = 0;  // the answer of the plain request

struct BadInput {
    const char* name;
    Request request;
    int status;  // kAsPlain, or the status every path answers
};

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::string hex(std::size_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%zx", value);
    return text;
}

// A chunked body of the bytes in two chunks, ending with the trailer's fields.
std::string chunked(const std::string& bytes, const std::string& trailer = {}) {
    const std::size_t first = bytes.size() / 2;
    return hex(first) + "\r\n" + bytes.substr(0, first) + "\r\n" + hex(bytes.size() - first) + "\r\n" +
           bytes.substr(first) + "\r\n0\r\n" + trailer + "\r\n";
}

// `sessionField` names the seance of the tests.
std::vector<BadInput> badInputs(const std::string& sessionField) {
    const std::string big(kBodyLimit + 1000, 'x');
    const std::string atTheLimit(kBodyLimit, 'x');
    // Read as a second request, it would be smuggled past the first.
    const std::string smuggled = "GET /qorib/ping HTTP/1.1\r\nHost: 127.0.0.1\r\n" + sessionField + "\r\n\r\n";
    std::vector<BadInput> framings;
    for (const char* coding : {"gzip", "identity", "xchunked", "chunked, identity", "chunked\r\nTransfer-Encoding: gzip"})
        framings.push_back({"a last transfer coding other than chunked",
                            {"", {}, chunked("hello") + smuggled, std::string("Transfer-Encoding: ") + coding},
                            400});
    std::vector<BadInput> table = {
        // What does not concern a path leaves its answer as it is.
        {"unknown parameters", {"?nosuch=1&x&=&&y=", {}, {}, {}}, kAsPlain},
        {"repeated parameters", {"?a=1&a=2&A=3&z=&z=1", {}, {}, {}}, kAsPlain},
        {"invalid UTF-8 in parameters", {"?a=%FF%FE&%C3%28=%ED%A0%80&b=\xff\xfe", {}, {}, {}}, kAsPlain},
        {"NUL in parameters", {"?a=%00&%00=1", {}, {}, {}}, kAsPlain},
        {"huge and negative numbers in parameters",
         {"?z=-1&Z=99999999999999999999999&Z=-99999999999999999999", {}, {}, {}},
         kAsPlain},
        {"invalid UTF-8 in headers",
         {"",
          {"User-Agent: \xff\xfe", "Accept-Language: \xc3\x28", "X-Custom: \xed\xa0\x80", "Accept-Encoding: \xff",
           "Cookie: \xff=\xfe"},
          {},
          {}},
         kAsPlain},
        {"huge sync id", {"", {"zorv-request-sync-id: 99999999999999999999"}, {}, {}}, kAsPlain},
        {"negative sync id", {"", {"zorv-request-sync-id: -2147483649"}, {}, {}}, kAsPlain},
        {"repeated headers",
         {"", {"zorv-request-sync-id: 1", "zorv-request-sync-id: 2", "Accept: a", "Accept: b"}, {}, {}},
         kAsPlain},
        {"a body of NULs", {"", {"Content-Type: text/xml"}, std::string(100, '\0'), {}}, kAsPlain},

        // Paths no server serves.
        {"thousands of segments", {"/" + repeated("a/", 4000), {}, {}, {}}, 404},
        {"thousands of empty segments", {repeated("/", 8000) + "x", {}, {}, {}}, 404},
        {"invalid UTF-8 in the path", {"/%FF%FE/%C3%28", {}, {}, {}}, 404},
        {"raw invalid UTF-8 in the path", {"/\xff\xfe", {}, {}, {}}, 404},
        {"NUL in the path", {"/%00x", {}, {}, {}}, 404},

        // The front refuses what is not a request it can read.
        {"truncated body", {"", {}, "only a part", "Content-Length: 100"}, 400},
        {"truncated chunked body", {"", {}, "a\r\nonly", "Transfer-Encoding: chunked"}, 400},
        {"truncated header", {"", {}, {}, {}, 2}, 400},
        {"truncated request line", {"", {}, {}, {}, 0, 9}, 400},
        {"body beyond the limit announced", {"", {}, {}, "Content-Length: " + std::to_string(kBodyLimit + 1)}, 413},
        {"body beyond the limit announced, expecting 100-continue",
         {"", {"Expect: 100-continue"}, {}, "Content-Length: 99999999999"},
         413},
        {"body beyond the limit sent", {"", {}, big, {}}, 413},
        {"chunked body beyond the limit",
         {"", {}, hex(big.size()) + "\r\n" + big + "\r\n0\r\n\r\n", "Transfer-Encoding: chunked"},
         413},
        {"header beyond the limit", {"", {"X-Big: " + std::string(20000, 'h')}, {}, {}}, 431},
        {"headers beyond the limit", {"", std::vector<std::string>(1500, "X-Many: 1234567890"), {}, {}}, 431},
        {"target beyond the header limit", {"?" + std::string(20000, 'q'), {}, {}, {}}, 431},
        {"negative content length", {"", {}, {}, "Content-Length: -1"}, 400},
        {"huge content length", {"", {}, {}, "Content-Length: 99999999999999999999999"}, 400},
        {"two content lengths", {"", {}, "ab", "Content-Length: 2\r\nContent-Length: 3"}, 400},
        {"NUL in a header value", {"", {std::string("X-Nul: a\0b", 10)}, {}, {}}, 400},
        {"NUL in the target", {std::string("?a\0b", 4), {}, {}, {}}, 400},
        {"invalid UTF-8 in a header name", {"", {"X-\xff: 1"}, {}, {}}, 400},
        {"header without a colon", {"", {"NoColon"}, {}, {}}, 400},
        {"a transfer coding before chunked", {"", {}, chunked("hello"), "Transfer-Encoding: gzip, chunked"}, 501},
        {"no Host", {"", {}, {}, {}, 0, std::string::npos, ""}, 400},
        {"two Hosts", {"", {}, {}, {}, 0, std::string::npos, "Host: 127.0.0.1\r\nHost: 127.0.0.2\r\n"}, 400},

        // A chunked trailer cannot add fields: its seance is not the request's.
        {"a trailer naming the seance",
         {"", {}, chunked("hello", sessionField + "\r\n"), "Transfer-Encoding: chunked"},
         kAsPlain},
        // A body of exactly the limit is the request's, framed either way.
        {"a body of exactly the limit", {"", {}, atTheLimit, {}}, kAsPlain},
        {"a chunked body of exactly the limit", {"", {}, chunked(atTheLimit), "Transfer-Encoding: chunked"}, kAsPlain},
    };
    table.insert(table.end(), framings.begin(), framings.end());
    return table;
}

class BadInputTest : public DemoHostTest {
protected:
    void SetUp() override {
        DemoHostTest::SetUp();
        writeFile("demo/publication.json",
                  R"({"connectString": "File=\"infobase\";", "applicationName": "bad input", "bodyLimit": )" +
                      std::to_string(kBodyLimit) + "}");
        auto infoBase = backend::FileInfoBase::open(DemoHostTest::infoBase().string());
        seance_ = backend::FileInfoBaseConnection::create(infoBase)->createSeance(u"WebClient");
        startHost(publication());
    }
    void TearDown() override {
        if (host_) stopHost();  // exit code 0: no crash and, under the sanitizers, no report
        DemoHostTest::TearDown();
    }

    void expectServing() {
        const Answer users = get(port_, "/qorib/users");
        EXPECT_EQ(users.status, 200) << users;
        EXPECT_NE(users.body.find("Administrator"), std::string::npos) << users;
    }

    // Sends every bad input to every served path, within the seance or without one.
    void runTable(bool inSession) {
        for (BadInput& bad : badInputs(session())) {
            if (inSession) bad.request.headers.insert(bad.request.headers.begin(), session());
            for (const Served& served : kServed) {
                const int plain = inSession ? served.inSession : served.status;
                if (plain == 0) continue;
                SCOPED_TRACE(std::string(bad.name) + ": " + served.method + " " + served.path);
                const std::string text = sendAndHalfClose(port_, compose(served, bad.request));
                if (text.empty()) {
                    ADD_FAILURE() << "the connection ended without an answer";
                    continue;
                }
                const Answer answer = finalAnswer(text);
                EXPECT_EQ(answer.status, bad.status == kAsPlain ? plain : bad.status) << answer.head;
                EXPECT_NE(answer.status, 500) << answer;
            }
        }
        expectServing();
    }

    std::string session() const { return "zorv-session: " + core::to_string(seance_).toUtf8(); }

    core::Guid seance_;
};

TEST_F(BadInputTest, EveryPathAnswersBadInputWithoutASession) { runTable(false); }

TEST_F(BadInputTest, EveryPathAnswersBadInputWithinASession) {
    runTable(true);
    const Answer ping = get(port_, "/qorib/ping", {session()});
    EXPECT_EQ(ping.status, 200) << ping << "the seance outlived the bad input";
}

// The ticket of clearpool, base64 in the query, is decoded or refused with 400.
TEST_F(BadInputTest, ClearpoolTicketsAreDecodedOrRefused) {
    const struct {
        std::string query;
        int status;
    } cases[] = {
        {"ticket=YWJj", 200},
        {"ticket=", 400},
        {"ticket=-1", 400},
        {"ticket=%FF%FE", 400},
        {"ticket=YW%00j", 400},
        {"ticket=99999999999999999999", 200},
        {"TICKET=YWJj&ticket=-1", 200},
        {"ticket=" + std::string(12000, 'A'), 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.substr(0, 40));
        const Answer answer = exchange(port_, "POST", "/qorib/clearpool?" + c.query, {session()});
        EXPECT_EQ(answer.status, c.status) << answer;
    }
    expectServing();
}

// A client that goes away in the middle of a request leaves nothing behind
// that stops the server.
TEST_F(BadInputTest, AbandonedRequestsLeaveTheServerServing) {
    const std::vector<std::string> abandoned = {
        "POST /qorib/clearpool HTTP/1.1\r\nHost: h\r\nContent-Length: 1000\r\n\r\npart",
        "POST /qorib/logout HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc",
        "GET /qorib/users HTTP/1.1\r\nHost: h\r\nX-Half",
        "GET /qorib/ping HTTP/1.1\r\nHost: h\r\n\r\nGET /qorib/users HTTP/1.1\r\n",
        "POST /hs/x HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n",
    };
    for (const std::string& bytes : abandoned) {
        SCOPED_TRACE(bytes);
        const int fd = connectTo(port_);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    expectServing();
}

}  // namespace
