// One command by identifier, name or address, the commands of a navigation
// point, and the running of a command's server method.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CmiPathFixture.h"
#include "servers/cmi/CmiRequest.h"

namespace zorvtest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The same text serves as path segment, as expected log entry and as input for the parser in the
// run fixture, so a change here carries through all of them.
const char* const kCommandId = "0:5c0a0000-0000-4000-8000-00000000c0de";

// Builds a call without arguments. The method name goes into the XML unescaped, so it must not
// contain markup characters.
std::string methodCall(const std::string& method) {
    return "<MethodCall xmlns=\"http://zorv.local/8.2/managed-application/modules\""
           " xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<method>" + method + "</method></MethodCall>";
}

// 31536000 seconds are 365 days. The directive is searched for inside the header, so other
// directives may stand beside it.
bool cachedForAYear(const Answer& answer) {
    return answer.header("Cache-Control").find("max-age=31536000") != std::string::npos;
}

class CmiCommandCommandsTest : public CmiPathFixture {
protected:
    // The configuration's interface variant, which lookups by name receive.
    static std::string variant() { return std::to_string(zorvcore::CmiRequest::interfaceVariant()); }
};

// The number of segments is judged first: PUT with two segments is 404, and only PUT with exactly
// one gets as far as 405. The empty log shows that no lookup was made for these requests.
TEST_F(CmiCommandCommandsTest, CommandTakesExactlyOneSegmentBeforeTheMethodIsLookedAt) {
    struct Case {
        const char* method;
        std::string target;
        std::uint32_t status;
    } cases[] = {
        {"GET", "command", 404},
        {"GET", "command/a/b", 404},
        {"PUT", "command/a/b", 404},
        {"PUT", "command/a", 405},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cmi(c.method, c.target).status, c.status) << c.method << " " << c.target;
    }
    EXPECT_TRUE(log.events().empty());
}

// A segment that reads as a composite identifier goes to the lookup by identifier, other text to
// the lookup by name. useFO is 1 when the query leaves it out, as the first log entry shows, and 0
// when the query says so. The interface variant is passed only with the name.
TEST_F(CmiCommandCommandsTest, GetFindsByIdentifierOrElseByName) {
    const Answer byId = cmi("GET", std::string("command/") + kCommandId);
    EXPECT_EQ(byId.status, 200u);
    EXPECT_THAT(byId.body, HasSubstr("CommandInfo"));
    EXPECT_THAT(byId.body, HasSubstr("by=\"writeCommandInfo\""));
    EXPECT_EQ(serializer.writtenText, u"by id");
    EXPECT_TRUE(cachedForAYear(byId));

    const Answer byName = cmi("GET", "command/Catalog.Goods?useFO=0");
    EXPECT_EQ(byName.status, 200u);
    EXPECT_EQ(serializer.writtenText, u"by name");
    EXPECT_THAT(log.events(), ElementsAre(std::string("findCommandById ") + kCommandId + " empty useFO 1 003",
                                          "writeCommandInfo", "findCommandByName Catalog.Goods useFO 0 1 variant " + variant(),
                                          "writeCommandInfo"));
}

// Two different causes give the same answer: the object is asked and finds nothing, or there is no
// object to ask. Both are 204 and not 404, and both may be cached.
TEST_F(CmiCommandCommandsTest, CommandNotFoundOrWithoutObjectIsNoContentKeptForAYear) {
    commandInterface.found = false;
    const Answer missing = cmi("GET", "command/Nothing");
    EXPECT_EQ(missing.status, 204u);
    EXPECT_TRUE(missing.body.empty());
    EXPECT_TRUE(cachedForAYear(missing)) << missing.header("Cache-Control");

    // From here on there is nothing to look the command up in, which is why the log below still
    // holds only the first request's lookup.
    infoBaseContext.commandInterface.reset();
    const Answer noObject = cmi("GET", std::string("command/") + kCommandId);
    EXPECT_EQ(noObject.status, 204u);
    EXPECT_TRUE(cachedForAYear(noObject));
    EXPECT_THAT(log.events(), ElementsAre("findCommandByName Nothing useFO 1 1 variant " + variant()));
}

// Sets up what running a command needs beyond the base fixture: a metadata root, a view service
// that knows one command, and access rights that log their question.
class CmiRunCommandTest : public CmiPathFixture {
protected:
    // The base set-up comes first because the lines after it register services and fill the
    // context it prepares.
    void SetUp() override {
        CmiPathFixture::SetUp();
        host::CompositeID id;
        ASSERT_TRUE(host::parseCompositeIdText(WString::fromUtf8(kCommandId), id));
        // Only the object part of the composite identifier is stored, so the view matches by GUID,
        // without the number before the colon.
        views.view.commandId = id.objectId;
        views.root = &root;
        processObject->registerService(host::IMetadataViewService::iid, &views);
        infoBaseContext.ownMetadataRoot = true;
        // The root is converted through one named interface, so the IUnknown pointer is that of
        // its ICmiMenuFragment part.
        infoBaseContext.metadataRoot = ComPtr<core::IUnknown>(static_cast<host::ICmiMenuFragment*>(&root));
        infoBaseContext.accessRights = ComPtr<host::IAccessRights>(&rights);
    }
    Answer run(const std::string& id) { return cmi("POST", "command/" + id, methodCall("Open")); }

    TestObject<host::ICmiMenuFragment> root;
    CommandMetadataViews views;
    // Must stay below views: the initializer takes the address of a key inside views, and members
    // are built in the order they are declared.
    RecordingRights rights{log, &views.view.command.key};
};

// The right is asked before the command runs, and the exact log would show a run that came first
// or happened twice.
TEST_F(CmiRunCommandTest, RunsTheCommandTheUserMayUseAndAnswersTheCall) {
    const Answer answer = run(kCommandId);
    ASSERT_EQ(answer.status, 200u) << answer.body;
    EXPECT_THAT(answer.body, HasSubstr("MethodCall"));
    EXPECT_THAT(answer.body, HasSubstr("ran"));
    EXPECT_THAT(log.events(), ElementsAre("hasRight key use 1 null 0", std::string("runCommand ") + kCommandId + " Open"));
}

// All four refusals look alike to the client. The log tells them apart: only the known command
// with a rights object leads to the question about the right, so it appears once, and runCommand
// does not appear at all.
TEST_F(CmiRunCommandTest, CommandsThatCannotBeRunAreNotFound) {
    EXPECT_EQ(run("not-an-id").status, 404u) << "no identifier";
    EXPECT_EQ(run("0:5c0a0000-0000-4000-8000-000000000bad").status, 404u) << "no such command";
    rights.allowed = false;
    EXPECT_EQ(run(kCommandId).status, 404u) << "no right";
    // Without a rights object the command is refused and not allowed by default.
    infoBaseContext.accessRights.reset();
    EXPECT_EQ(run(kCommandId).status, 404u) << "no rights at all";
    EXPECT_THAT(log.events(), ElementsAre("hasRight key use 1 null 0"));
}

// The text handed to the parser is /a/b, slash included, so the point must be registered under
// that spelling. The GUID is written in capitals here and comes back in lower case in the log.
TEST_F(CmiCommandCommandsTest, PathParsesTheRestOfThePathWithItsLeadingSlash) {
    serializer.points["/a/b"] = compositeId(3, core::guid("5A000000-0000-4000-8000-0000000000AB"));
    const Answer answer = cmi("GET", "path/a/b?useFO=0");
    ASSERT_EQ(answer.status, 200u);
    EXPECT_THAT(answer.body, HasSubstr("by=\"writeCommandList\""));
    EXPECT_EQ(serializer.writtenCount, 3u);
    EXPECT_TRUE(cachedForAYear(answer));
    EXPECT_THAT(log.events(), ElementsAre("parsePointRef /a/b",
                                          "listPointCommands 3:5a000000-0000-4000-8000-0000000000ab useFO 0",
                                          "writeCommandList"));

    // Only /a/b is registered, so /x yields no point and the answer is 404, unlike the 204 of a
    // command that is not found.
    EXPECT_EQ(cmi("GET", "path/x").status, 404u) << "no point reference";
    EXPECT_EQ(cmi("POST", "path/a/b").status, 405u);
}

// The segments are joined again with a slash between them but, unlike the path command, without
// one in front: x/y. At least one segment is needed, otherwise the answer is 404.
TEST_F(CmiCommandCommandsTest, UrlLooksUpTheAddressOfAllFurtherSegments) {
    const Answer answer = cmi("GET", "url/x/y");
    ASSERT_EQ(answer.status, 200u);
    EXPECT_EQ(serializer.writtenText, u"x/y");
    EXPECT_TRUE(cachedForAYear(answer));
    EXPECT_THAT(log.events(), ElementsAre("findCommandByUrl x/y", "writeCommandInfo"));
    EXPECT_EQ(cmi("GET", "url").status, 404u);
    EXPECT_EQ(cmi("POST", "url/x").status, 405u);
}

}  // namespace
}  // namespace zorvtest
