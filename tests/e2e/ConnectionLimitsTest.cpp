// The publication's caps on open connections and the deadline of request
// bodies, against a real zorvhost: past the cap new connections are closed
// and logged once, while a logged-in client goes on being served on its
// connection; a body that trickles in is cut off at its deadline.
#include <csignal>

#include "HostFixture.h"
#include "LoopbackClient.h"

namespace {

using zorvtest::LoopbackClient;

constexpr std::string_view kRefusedRecord = "connections refused at the cap";

class ConnectionLimitsTest : public DemoHostTest {
protected:
    void SetUp() override {
        DemoHostTest::SetUp();
        writeFile("demo/publication.json", R"({"connectString": "File=\"infobase\";",
            "connections": {"max": 2, "bodySeconds": 2}})");
        startHost(publication());
    }
};

TEST_F(ConnectionLimitsTest, PastTheCapNewConnectionsCloseAndALoggedInClientIsServed) {
    LoopbackClient client(port_, kWait);
    const auto login =
        client.request("POST", "/qorib/start", "usr=Clerk&pwd=clerk", {{"Content-Type", "application/x-www-form-urlencoded"}});
    ASSERT_EQ(login.status, 301u) << login.error.message();
    ASSERT_TRUE(login.keepAlive);
    const std::string seance = login.header("zorv-session2");
    ASSERT_FALSE(seance.empty());
    LoopbackClient other(port_, kWait);
    ASSERT_EQ(other.request("GET", "/qorib/users").status, 200u);

    // Two connections are open: the cap.
    for (int i = 0; i < 5; ++i) {
        LoopbackClient refused(port_, kWait);
        ASSERT_TRUE(refused.connected());
        refused.sendRaw("GET /qorib/users HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");  // it may be closed already
        const auto answer = refused.read();
        EXPECT_FALSE(answer.ok) << "a connection past the cap was answered " << answer.status;
    }
    const auto ping = client.request("GET", "/qorib/ping", {}, {{"zorv-session", seance}});
    ASSERT_TRUE(ping.ok) << ping.error.message();
    EXPECT_EQ(ping.status, 200u);
    EXPECT_EQ(other.request("GET", "/qorib/users").status, 200u);

    ASSERT_EQ(kill(host_->pid(), SIGTERM), 0);
    ASSERT_TRUE(host_->waitForExit());
    const std::string log = host_->errorText();
    const auto first = log.find(kRefusedRecord);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(kRefusedRecord, first + 1), std::string::npos) << "one record per interval: " << log;
    host_.reset();
}

// One byte every five seconds: without a deadline of its own the body would
// hold the connection for minutes.
TEST_F(ConnectionLimitsTest, ABodyOfAByteEveryFiveSecondsIsCutOffAtItsDeadline) {
    const int fd = connectTo(port_);
    ASSERT_GE(fd, 0);
    const std::string header = "POST /qorib/clearpool HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n";
    ASSERT_EQ(send(fd, header.data(), header.size(), MSG_NOSIGNAL), static_cast<ssize_t>(header.size()));
    const auto bound = Clock::now() + 60s;  // far beyond the two seconds of the publication
    std::string answer;
    bool closed = false;
    while (!closed && Clock::now() < bound) {
        send(fd, "x", 1, MSG_NOSIGNAL);  // fails once the server has closed
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) continue;
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) closed = true;
        else answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    EXPECT_TRUE(closed) << "the trickling body kept its connection open";
    EXPECT_EQ(parseAnswer(answer).status, 408) << answer;
    const Answer users = get(port_, "/qorib/users");
    EXPECT_EQ(users.status, 200) << users;
}

}  // namespace
