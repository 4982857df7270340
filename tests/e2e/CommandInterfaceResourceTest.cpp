// The command-interface resource over HTTP against zorvhost and the demo
// infobase: the start-up data with its entity tag, commands each user may
// or may not run, the routing refusals and the evaluation of expressions
// in each session's own values.
#include <future>
#include <regex>

#include "HostFixture.h"

namespace {

constexpr const char* kCmiNamespace = "http://zorv.local/8.2/managed-application/cmi";
// The clerk is refused this command with 404 and the administrator runs it, so the role test needs
// a command whose role the clerk lacks.
constexpr const char* kGreetAdministrators = "6b2d1f00-8e4c-4d3b-a072-000000000007";  // Administration only
constexpr const char* kReceiveGoods = "6b2d1f00-8e4c-4d3b-a072-000000000001";         // Warehouse
constexpr const char* kModulesNamespace = "http://zorv.local/8.2/managed-application/modules";

// Builds the body that runs a command with one string parameter. The name goes in unescaped, so it
// must hold no XML markup characters. The xs prefix is declared because the xsi:type value
// xs:string is resolved through it.
std::string greeting(const std::string& name) {
    return std::string("<MethodCall xmlns=\"") + kModulesNamespace +
           "\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<method>Greeting</method><parameter><value xsi:type=\"xs:string\">" + name +
           "</value></parameter></MethodCall>";
}

class CommandInterfaceResourceTest : public DemoSessionTest {
protected:
    void SetUp() override {
        DemoSessionTest::SetUp();
        clerk_ = login("Clerk", "clerk");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an
        // empty clerk session.
        ASSERT_FALSE(clerk_.empty());
    }
    // The target is appended directly to the resource path: "/eval" becomes /qorib/cmi/eval, while
    // "?cmd=nothing" becomes /qorib/cmi?cmd=nothing with no slash between. The headers are taken
    // by value because the content type may be added to them.
    Answer cmi(const std::string& session, const std::string& method, const std::string& target,
               const std::string& body = {}, std::vector<std::string> headers = {}) {
        if (!body.empty()) headers.push_back("Content-Type: text/xml");
        return inSession(session, method, "/qorib/cmi" + target, std::move(headers), body);
    }

    std::string clerk_;
};

// The order of steps matters: the tag must match before the save and fail after it, with the same
// request sent both times, so the saved settings are what changes the outcome.
TEST_F(CommandInterfaceResourceTest, TheStartUpDataIsRevalidatedByATagOfTheUsersStateAndSettings) {
    const Answer first = cmi(clerk_, "GET", "/cmiStartData");
    ASSERT_EQ(first.status, 200) << first;
    // The element may carry any namespace prefix or none, but the declaration has to stand in its
    // own opening tag, since [^>]* cannot run past the closing bracket.
    EXPECT_TRUE(std::regex_search(first.body, std::regex(std::string("<(?:\\w+:)?ClientCMIStartUpDataType [^>]*xmlns(?::\\w+)?=\"") +
                                                         kCmiNamespace + "\"")))
        << first.body;
    const std::string tag = first.header("ETag");
    // The quotes belong to the header value, so the tag can be sent back in If-None-Match exactly
    // as it was received.
    EXPECT_TRUE(std::regex_match(tag, std::regex("\"[0-9a-f]{32}\""))) << tag;
    EXPECT_EQ(first.header("Cache-Control"), "private, no-cache");

    const Answer same = cmi(clerk_, "GET", "/cmiStartData", {}, {"If-None-Match: " + tag});
    EXPECT_EQ(same.status, 304) << same;
    EXPECT_TRUE(same.body.empty());
    EXPECT_EQ(same.header("ETag"), tag);

    const Answer saved = cmi(clerk_, "POST", "/?cmd=saveSettings",
                             std::string("<settings xmlns=\"") + kCmiNamespace +
                                 "\"><key>cmi/1</key><text>collapsed=Warehouse</text></settings>");
    ASSERT_EQ(saved.status, 200) << saved;
    const Answer changed = cmi(clerk_, "GET", "/cmiStartData", {}, {"If-None-Match: " + tag});
    EXPECT_EQ(changed.status, 200) << changed;
    EXPECT_NE(changed.header("ETag"), tag) << "the settings text is part of the tag";

    const std::string manager = login("Manager", "manager");
    // The comparison is with the clerk's tag from before the save, so the clerk's saved text is
    // not what sets the two apart.
    EXPECT_NE(cmi(manager, "GET", "/cmiStartData").header("ETag"), tag) << "users of other roles, other tags";

    // With sysver in the URL the answer is cached for 365 * 86400 = 31536000 seconds and carries
    // no tag.
    const Answer versioned = cmi(clerk_, "GET", "/cmiStartData?sysver=1", {}, {"If-None-Match: " + tag});
    EXPECT_EQ(versioned.status, 200);
    EXPECT_EQ(versioned.header("Cache-Control"), "private, max-age=31536000") << versioned.head;
    EXPECT_TRUE(versioned.header("ETag").empty());
}

TEST_F(CommandInterfaceResourceTest, ACommandRunsForTheRolesItNamesOnly) {
    const std::string path = std::string("/command/") + kGreetAdministrators;
    // The administrator's POST to the same path succeeds below, so this 404 hides an existing
    // command and does not mean an unknown one.
    EXPECT_EQ(cmi(clerk_, "POST", path, greeting("Ann")).status, 404) << "the clerk lacks the role";

    const std::string administrator = login("Administrator", "admin");
    const Answer ran = cmi(administrator, "POST", path, greeting("Ann"));
    ASSERT_EQ(ran.status, 200) << ran;
    EXPECT_NE(ran.body.find("Hello, Ann"), std::string::npos) << ran.body;

    // GET describes a command where POST runs it; an unknown name gives 204 here, not 404.
    const Answer info = cmi(clerk_, "GET", std::string("/command/") + kReceiveGoods);
    ASSERT_EQ(info.status, 200) << info;
    EXPECT_NE(info.body.find("CommandInfo"), std::string::npos) << info.body;
    EXPECT_EQ(info.header("Cache-Control"), "private, max-age=31536000") << info.head;
    EXPECT_EQ(cmi(clerk_, "GET", "/command/NoSuchCommand").status, 204);
}

TEST_F(CommandInterfaceResourceTest, PathsAndCommandsAreRefusedWithTheirStatuses) {
    const struct {
        const char* method;
        const char* target;
        int status;
    } cases[] = {
        {"GET", "/Commands", 404},
        {"GET", "/", 404},
        {"GET", "/command/a/b", 404},
        {"GET", "/handlerEx/zz", 400},
        {"GET", "/handlerEx/0_1234", 204},
        {"GET", "?cmd=loadSettings", 405},
        {"POST", "?cmd=nothing", 501},
        {"GET", "/funcMenu?fragment=00000000-0000-0000-0000-000000000000", 400},
    };
    for (const auto& c : cases) {
        // GET rows pass an empty body, for which cmi() adds no content type; POST rows send
        // well-formed settings.
        const Answer answer =
            cmi(clerk_, c.method, c.target, std::string(c.method) == "POST" ? "<settings><key>k</key></settings>" : "");
        EXPECT_EQ(answer.status, c.status) << c.method << " " << c.target << answer;
    }
    // The same command sent by GET is refused with 405 above; the capitals show that its name is
    // matched regardless of case.
    const Answer loaded = cmi(clerk_, "POST", "?cmd=LOADSETTINGS", "<settings><key>cmi/1</key></settings>");
    EXPECT_EQ(loaded.status, 200) << loaded;
    EXPECT_NE(loaded.body.find("string"), std::string::npos) << loaded.body;
}

TEST_F(CommandInterfaceResourceTest, ExpressionsAreEvaluatedInEachSessionsOwnValues) {
    const std::string manager = login("Manager", "manager");
    const std::string body = "<expression>UserName + \" / \" + Upper(UserName)</expression>";
    // std::launch::async starts each request on its own thread; a deferred launch would run them
    // one after another inside get(). The lambdas capture by reference, so manager and body are
    // declared before the futures, whose destructors wait for the threads.
    auto clerk = std::async(std::launch::async, [&] { return cmi(clerk_, "POST", "/eval", body); });
    auto managed = std::async(std::launch::async, [&] { return cmi(manager, "POST", "/eval", body); });
    const Answer clerkAnswer = clerk.get();
    const Answer managerAnswer = managed.get();
    ASSERT_EQ(clerkAnswer.status, 200) << clerkAnswer;
    ASSERT_EQ(managerAnswer.status, 200) << managerAnswer;
    EXPECT_NE(clerkAnswer.body.find("Clerk / CLERK"), std::string::npos) << clerkAnswer.body;
    EXPECT_NE(managerAnswer.body.find("Manager / MANAGER"), std::string::npos) << managerAnswer.body;

    // The element is never closed, so the body is not well-formed XML.
    EXPECT_EQ(cmi(clerk_, "POST", "/eval", "<expression>unclosed").status, 400);
}

}  // namespace
