// The root resource /qorib: its dispatcher and ping.
#include <gtest/gtest.h>

#include "PontrelInfoBaseServerImpl.h"
#include "RoadFixture.h"

using namespace zorvcore;
using namespace zorvtest;

namespace {

// Sends requests to the root resource with and without a session and checks how the path, the
// method and the session decide the status.
class RootResourceTest : public RoadFixture {
protected:
    void SetUp() override {
        RoadFixture::SetUp();
        bindServer<PontrelInfoBaseServerImpl>(u"/qorib");
    }
};

}  // namespace

TEST_F(RootResourceTest, CommandsAreTheFirstSegmentComparedExactly) {
    startSeance();
    struct Case {
        const char* method;
        const char* target;
        bool session;
        // Matching is case-sensitive and covers the whole segment, so Ping and pings give 404. An
        // extra segment after ping also gives 404, while the doubled slash in /qorib//ping makes
        // no difference. A wrong method on a known command gives 405, and a missing session gives
        // 403.
        std::uint32_t status;
    } cases[] = {
        {"GET", "/qorib", true, 404},          {"GET", "/qorib/", true, 404},
        {"GET", "/qorib/Ping", true, 404},     {"GET", "/qorib/pings", true, 404},
        {"GET", "/qorib/ping/x", true, 404},   {"POST", "/qorib/ping", true, 405},
        {"GET", "/qorib/ping", false, 403},    {"GET", "/qorib/ping", true, 200},
        {"GET", "/qorib//ping", true, 200},    {"GET", "/qorib/login", true, 404},
    };
    for (const auto& c : cases) {
        Answer a = send(c.method, c.target, c.session ? seance : core::kNullGuid);
        EXPECT_EQ(a.status, c.status) << c.method << " " << c.target << " session " << c.session;
        if (c.status == 200) {
            EXPECT_TRUE(a.body.empty());
            // A successful ping has no body and must not be stored by caches.
            EXPECT_NE(a.header("Cache-Control").find("no-store"), std::string::npos);
        }
    }
}
