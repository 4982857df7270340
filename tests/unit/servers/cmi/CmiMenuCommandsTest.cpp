// The server methods of a module and the function panel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CmiPathFixture.h"

namespace zorvtest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Sends requests for the srvMethods and funcPanel paths to the in-process server and checks
// status, cache header and body. The fixture's doubles answer from fields that a test sets first,
// and their shared event log then shows which operations ran and in what order. A test therefore
// prepares the doubles, calls cmi() and only then reads the log.
bool cachedForAYear(const Answer& answer) {
    return answer.header("Cache-Control").find("max-age=31536000") != std::string::npos;
}

class CmiMenuCommandsTest : public CmiPathFixture {};

TEST_F(CmiMenuCommandsTest, ServerMethodsNeedBothParametersAndAnObject) {
    struct Case {
        const char* query;
        std::uint32_t located;
        std::uint32_t status;
    } cases[] = {
        {"?moduleId=m", 1, 204},
        {"?moduleName=Sales", 1, 204},
        {"", 1, 204},
        {"?moduleId=m&moduleName=Sales", 0, 204},
    };
    // The first three cases have the object located but lack a parameter; the fourth has both
    // parameters and locator.found 0. The zero stays set after the loop, so the 404 and 405 below
    // are answered although nothing can be located.
    for (const Case& c : cases) {
        locator.found = c.located;
        const Answer answer = cmi("GET", std::string("srvMethods") + c.query);
        EXPECT_EQ(answer.status, c.status) << c.query;
        EXPECT_TRUE(cachedForAYear(answer)) << c.query;
    }
    EXPECT_EQ(log.count("listModuleMethodDefs  Sales"), 0u);
    EXPECT_EQ(cmi("GET", "srvMethods/x?moduleId=m&moduleName=Sales").status, 404u);
    EXPECT_EQ(cmi("POST", "srvMethods").status, 405u);
}

TEST_F(CmiMenuCommandsTest, ServerMethodsOfALocatedModule) {
    const Answer answer = cmi("GET", "srvMethods?moduleId=m&moduleName=Sales");
    ASSERT_EQ(answer.status, 200u) << answer.body;
    EXPECT_THAT(answer.body, HasSubstr("MethodDefs"));
    EXPECT_THAT(answer.body, HasSubstr("Refresh"));
    EXPECT_TRUE(cachedForAYear(answer));
    const CmiLog events = log.events();
    ASSERT_EQ(events.size(), 2u);
    // rfind with position 0 matches only at the start, so this is a prefix test that leaves the
    // identifier text open.
    EXPECT_EQ(events[0].rfind("locate ", 0), 0u);
    EXPECT_EQ(events[1].rfind("listModuleMethodDefs ", 0), 0u);
    // The double appends the module name last, after a space, and " Sales" is six characters long.
    EXPECT_EQ(events[1].substr(events[1].size() - 6), " Sales");
}

TEST_F(CmiMenuCommandsTest, FunctionPanelOnTheDeskOnlyWhenAskedSo) {
    struct Case {
        const char* query;
        const char* desk;
    } cases[] = {{"?desk=true", "1"}, {"?desk=TRUE", "1"}, {"?desk=1", "0"}, {"", "0"}};
    // Only the word true, in either case, gives desk 1; the value 1 counts as not asked.
    for (const Case& c : cases) {
        const Answer answer = cmi("GET", std::string("funcPanel") + c.query);
        ASSERT_EQ(answer.status, 200u) << c.query;
        EXPECT_THAT(answer.body, HasSubstr(">panel<"));
        EXPECT_TRUE(cachedForAYear(answer));
        EXPECT_EQ(log.events().back(), std::string("renderPanel object options 42 desk ") + c.desk) << c.query;
    }
    // Without the object the panel is still rendered: the service gets a null pointer and logs
    // "none".
    infoBaseContext.commandInterface.reset();
    ASSERT_EQ(cmi("GET", "funcPanel").status, 200u);
    EXPECT_EQ(log.events().back(), "renderPanel none options 42 desk 0");
    EXPECT_EQ(cmi("GET", "funcPanel/x").status, 404u);
}

}  // namespace
}  // namespace zorvtest
