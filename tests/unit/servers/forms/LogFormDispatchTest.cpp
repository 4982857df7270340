// The form server's dispatch and its id path: commands by name without
// case, the refusals in their order, and the composite id of a form named
// by name or by UUID and number, answered in the converter's text.
#include "FormsServerFixture.h"
#include "XmlTree.h"
#include "servers/forms/FormIdService.h"

namespace zorvtest {
namespace {

// Sends requests to the form server and compares status, log and body. Two tests strip away the
// connection or the seance to fix which refusal wins, one checks how command names and methods are
// matched, and one follows the id path into the call target and back out as XML. An empty log is
// the proof that a refused request never got as far as the doubles.
class LogFormDispatchTest : public FormsServerFixture {};

// Written in upper case; the id test derives its expected log text through core::to_string, so the
// spelling here does not matter.
constexpr const char* kFormUuid = "5F2B9C1E-3A47-4D8B-9E60-1C2D3E4F5A6B";

TEST_F(LogFormDispatchTest, CommandsAreFoundWithoutCaseAndRefusedInOrder) {
    // queryx begins with the known name query yet gets 501, so a matching start is not enough. A
    // known command sent with the wrong method gets 405 instead.
    struct Case {
        const char* method;
        const char* query;
        std::uint32_t status;
    } cases[] = {
        {"POST", "cmd=QUERYTYPESAVAILABILITY", 200},
        {"POST", "CMD=queryTypesAvailability", 200},
        {"POST", "cmd=queryx", 501},
        {"GET", "cmd=query", 405},
        {"POST", "cmd=elements", 405},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.query);
        // The log is shared by the whole test, so it is emptied before each case; otherwise the
        // entries of the first 200 would count for the refusals.
        log.clear();
        const Answer a = command(c.method, c.query);
        EXPECT_EQ(a.status, c.status) << a.body;
        EXPECT_EQ(a.status == 200, !log.empty()) << "the forms serializer ran only for the command found";
    }
}

TEST_F(LogFormDispatchTest, WithoutAnInfoBaseContextCommandsAndPathsAre406) {
    // The requests lack a seance too, so the 406 shows that the missing connection is noticed
    // first. With the connection left in place, the next test gets 403 for the same command.
    handler.connection = nullptr;
    EXPECT_EQ(send("POST", "/qorib/logForm?cmd=queryTypesAvailability", core::kNullGuid, {}, "<x/>").status, 406u);
    EXPECT_EQ(send("GET", "/qorib/logForm/id/Items", core::kNullGuid).status, 406u);
    // Even a path the server does not know is refused with 406 here, so this check precedes the
    // path lookup.
    EXPECT_EQ(send("GET", "/qorib/logForm/elsewhere", core::kNullGuid).status, 406u);
    EXPECT_TRUE(log.empty());
}

TEST_F(LogFormDispatchTest, WithoutASeanceCommandsAndPathsAre403) {
    EXPECT_EQ(send("POST", "/qorib/logForm?cmd=queryTypesAvailability", core::kNullGuid, {}, "<x/>").status, 403u);
    EXPECT_EQ(send("GET", "/qorib/logForm/id/Items", core::kNullGuid).status, 403u);
    EXPECT_TRUE(log.empty());
}

TEST_F(LogFormDispatchTest, TheIdPathAsksTheCallTargetForTheCompositeId) {
    const std::string uuid = kFormUuid;
    const std::string lowered = core::to_string(core::guid(kFormUuid)).toUtf8();
    // The fixed id that the call target double returns for any name; it has to match
    // makeCompositeIdByName in the fixture.
    const host::CompositeID byName{7, core::guid("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9"), true, nullptr};
    struct Case {
        std::string path;
        std::uint32_t status;
        std::string call;  // what the call target was asked; empty: nothing
        host::CompositeID id;
    } cases[] = {
        {"id/Items", 200, "makeCompositeIdByName Items", byName},
        {"id/" + uuid + "/12", 200, "makeCompositeId " + lowered + " 12", {12, core::guid(kFormUuid), true, nullptr}},
        {"id/" + uuid + "/-3", 200, "makeCompositeId " + lowered + " -3", {-3, core::guid(kFormUuid), true, nullptr}},
        {"id/x/y/z", 200, "makeCompositeIdByName x", byName},
        {"id/" + uuid, 404, "", {}},
        {"id/" + uuid + "/12a", 404, "", {}},
        {"id/" + uuid + "/", 404, "", {}},
        {"Id/x", 404, "", {}},
        {"id", 404, "", {}},
        {"other/x", 404, "", {}},
        {"", 404, "", {}},
    };
    auto converter = zorvcore::getFormIdService();
    ASSERT_NE(converter, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        log.clear();
        const Answer a = send("GET", "/qorib/logForm" + (c.path.empty() ? std::string() : "/" + c.path), seance);
        EXPECT_EQ(a.status, c.status) << a.body;
        // Compares the whole log, so a 200 must show exactly one call and a 404 none.
        EXPECT_EQ(log, c.call.empty() ? FormsLog{} : FormsLog{c.call});
        if (c.status != 200) continue;
        // The lifetime is in seconds: 365 days of 86400 seconds make 31536000.
        EXPECT_EQ(a.header("Cache-Control"), "private, max-age=31536000");
        const XmlNode root = parseXml(a.body, {});
        EXPECT_EQ(root.name, u"CompositeID");
        EXPECT_TRUE(root.uri.toUtf8().ends_with("/8.1/data/core")) << root.uri.toUtf8();
        // The expected text comes from the converter itself, so the test fixes which id is written
        // without repeating the text format.
        EXPECT_EQ(root.text, converter->formatFormId(c.id));
    }
}

}  // namespace
}  // namespace zorvtest
