// Requests that a client can make costly: the form login's body is read no
// further than a login form needs, and the requests of other users are not
// held up behind it.
#include <chrono>
#include <future>
#include <string>

#include "HostFixture.h"

namespace {

class BoundedWorkTest : public DemoHostTest {
protected:
    void SetUp() override {
        DemoHostTest::SetUp();
        startHost(publication());
    }
    std::string logIn() {
        const Answer a = exchange(port_, "POST", "/qorib/start", {"Content-Type: application/x-www-form-urlencoded"},
                                  "usr=Clerk&pwd=clerk");
        const std::string session = a.header("zorv-session2");
        EXPECT_FALSE(session.empty()) << a;
        return session;
    }
};

TEST_F(BoundedWorkTest, AHugeOneLineLoginFormIsRefusedAtOnceWhileOthersAreServed) {
    const std::string session = logIn();
    ASSERT_FALSE(session.empty());
    const std::string huge(64 * 1024 * 1024 - 1024, 'x');
    const auto started = Clock::now();
    auto refused = std::async(std::launch::async, [&] {
        return exchange(port_, "POST", "/qorib/start", {"Content-Type: application/x-www-form-urlencoded"}, huge);
    });
    // A user of the publication goes on being served meanwhile.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(get(port_, "/qorib/ping", {"zorv-session: " + session}).status, 200) << i;
    const Answer a = refused.get();
    EXPECT_EQ(a.status, 413) << a;
    // Reading the line again from its start after each read took half a minute.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(kSanitizedBuild ? 30 : 5));
}

}  // namespace
