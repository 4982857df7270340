// The routes of the command-interface server: table commands by `cmd`
// without regard to case, path commands by their exact segment.
#include <gtest/gtest.h>

#include "CmiServerFixture.h"
#include "NoInfoBaseRequestContext.h"
#include "errors/PontrelException.h"

namespace zorvtest {
namespace {

using zorvcore::PontrelCmiServerImpl;
using zorvcore::PontrelException;

// Sends requests to the command-interface server and checks the statuses that routing produces. A
// cmd parameter picks a table command and otherwise the path decides; session and infobase are
// required as well. The last test calls handleRequest directly and expects an exception in place
// of a status.
class CmiServerDispatchTest : public CmiServerFixture {};

TEST_F(CmiServerDispatchTest, TableCommandsAndPathsAreRoutedWithTheirStatuses) {
    struct Case {
        std::string method;
        std::string target;
        std::uint32_t status;
    };
    const Case cases[] = {
        {"POST", "?cmd=LOADSETTINGS", 200},  // names compare without regard to case
        {"GET", "?cmd=loadSettings", 405},
        {"POST", "?cmd=nothing", 501},
        {"GET", "/Commands?section=1", 404},  // path commands compare exactly
        {"GET", "/", 404},
        {"GET", "", 404},
        {"GET", "/unknown", 404},
        {"GET", "/commands?section=1", 200},
    };
    // Gives the /commands case a fragment to work with; the other cases do not depend on it.
    commandInterface.fragments = {ComPtr<host::ICmiFragment>(new TestCmiFragment(1, {}))};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target);
        EXPECT_EQ(request(c.method, c.target).status, c.status);
    }
}

TEST_F(CmiServerDispatchTest, EveryCommandNeedsASession) {
    // A null identifier stands for a request without a session; both kinds of command then answer
    // 403, and the start data is not written.
    seance = core::kNullGuid;
    EXPECT_EQ(request("POST", "?cmd=loadSettings").status, 403u);
    EXPECT_EQ(get("/cmiStartData").status, 403u);
    EXPECT_FALSE(logged("writeStartUpData"));
}

TEST(CmiServerWithoutInfoBase, IsAnswered406BeforeThePathIsLookedAt) {
    PontrelCmiServerImpl server;
    struct Case {
        std::uint32_t method;
        const char16_t* cmd;  // null: none
    };
    // Covers a path request and a table command, so the check is shown to come before both ways of
    // routing.
    for (const Case& c : {Case{host::kMethodGet, nullptr}, Case{host::kMethodPost, u"saveSettings"}}) {
        NoInfoBaseRequestContext context;
        // This path has no route; a 404 would mean that the path was looked at first.
        context.path = u"/nothing";
        context.request.method = c.method;
        if (c.cmd) context.request.query.add(u"cmd", c.cmd);
        try {
            server.handleRequest(&context);
            // Returning without an exception is a failure too, and the catch block alone would not
            // notice it.
            ADD_FAILURE() << "answered";
        } catch (const PontrelException& e) {
            EXPECT_EQ(e.getStatus(), 406);
        }
    }
}

}  // namespace
}  // namespace zorvtest
