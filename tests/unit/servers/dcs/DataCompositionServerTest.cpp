// The data-composition settings server in-process on the request road over
// the demo's configuration: the dispatcher's refusals, the call description
// of a command while its call target runs and after it, also when the call
// target fails, a field the report lacks, the settings' round trip through
// import and export, and the data path of an export.
#include <stdexcept>

#include "RoadFixture.h"
#include "StandInCallTargets.h"
#include "answers/ServerCallDescriptionFactory.h"
#include "host/DataComposition.h"
#include "servers/dcs/DcsSettingsCommands.h"
#include "servers/dcs/PontrelDataCompositionServerImpl.h"

namespace zorvtest {
namespace {

// Shared by the query and the settings document; the import test shows that a Settings element in
// another namespace is refused with 400.
constexpr const char* kSettingsNamespace = "http://zorv.local/8.1/data-composition-system/settings";

// The children are pasted in as they are, without escaping, so callers must pass well-formed XML.
// An empty string gives a query that names just the report.
std::string query(const std::string& children) {
    return std::string("<q xmlns=\"") + kSettingsNamespace + "\"><report>Products</report>" + children + "</q>";
}

// The placeholder keeps a missing description apart from one whose text is empty.
WString currentDescription(host::IResourceRegistry* registry) {
    const auto current = core::query<zorv::IServerCallDescription>(registry->getCurrentCall().get());
    return current ? current->getText(0) : WString(u"(none)");
}

// A call target whose child fields tell the call description current while
// they are asked, and fail when told.
class DescribingCallTarget : public TestObject<host::ICallTarget> {
public:
    explicit DescribingCallTarget(host::IResourceRegistry* registry) : registry(registry) {}
    ComPtr<core::IUnknown> getManagedApplication() override { return nullptr; }
    void getChildFields(const host::DcsQuery&, host::DcsFieldList& fields) override {
        // Recorded before the throw, so the failing round can still check which description was
        // current during the call.
        during = currentDescription(registry).toUtf8();
        if (fails) throw core::Exception(u"the back end failed");
        fields = {{u"Code", u"Code", u"String", false}};
    }
    // A plain pointer that is not owned; the registry has to outlive this target.
    host::IResourceRegistry* registry;
    std::string during;
    bool fails = false;
};

class DataCompositionServerTest : public RoadFixture {
protected:
    void SetUp() override {
        RoadFixture::SetUp();
        // The configuration and the server's address are in place before the session starts, and
        // command() then sends that session's id.
        reopenWithConfiguration(demoConfiguration());
        bindServer<zorvcore::PontrelDataCompositionServerImpl>(u"/qorib/dcs");
        startSeance();
    }
    Answer command(const std::string& method, const std::string& query, const std::optional<std::string>& body = {},
                   std::vector<std::pair<std::string, std::string>> headers = {}) {
        // A POST carries a sync id that no earlier POST of the same test used: the counter is
        // raised first, so the first one sends 1. Other methods go out without the header.
        if (method == "POST") headers.emplace_back("zorv-request-sync-id", std::to_string(++syncId));
        return send(method, "/qorib/dcs?" + query, seance, std::move(headers), body);
    }
    int syncId = 0;
    // Registered with the process, they outlive the test's body.
    std::optional<DescribingCallTarget> describing;
    // Declared after the call target it points to, so it is destroyed first and never holds a
    // dangling pointer.
    std::optional<StandInCallTargetService> targets;
};

TEST_F(DataCompositionServerTest, WithoutAnInfoBaseContextEveryCommandIs406) {
    // With no connection there is no session to name, so these requests go through send() with the
    // null id instead of command().
    handler.connection = nullptr;
    EXPECT_EQ(send("POST", "/qorib/dcs?cmd=getChildFields", core::kNullGuid, {}, query("")).status, 406u);
    EXPECT_EQ(send("GET", "/qorib/dcs?cmd=settingsExportWeb", core::kNullGuid).status, 406u);
}

TEST_F(DataCompositionServerTest, TheCommandsDescriptionIsCurrentDuringTheCallAndTheEarlierOneAfterIt) {
    DescribingCallTarget& target = describing.emplace(registry);
    auto* platform = processObject->queryService<host::ICallTargetService>();
    ASSERT_NE(platform, nullptr);
    processObject->registerService(host::ICallTargetService::iid, &targets.emplace(platform, &target, StandInSerializers{}));
    const auto earlier = zorvcore::serverCallDescriptions().createText(u"earlier");
    // Without a description set beforehand, the test could not tell restoring the earlier one from
    // merely clearing the current one.
    registry->setCurrentCall(earlier.get());
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the call target fails" : "the call target answers");
        target.fails = fails;
        // Text left from the first round would otherwise satisfy the check in the second, even if
        // the target were never called.
        target.during.clear();
        const Answer a = command("POST", "cmd=getChildFields", query(""));
        EXPECT_EQ(a.status, fails ? 500u : 200u) << a.body;
        EXPECT_EQ(target.during, "dcs.getChildFields");
        EXPECT_EQ(currentDescription(registry), u"earlier");
    }
    // Takes this test's description out of the registry before the local that holds it goes out of
    // scope.
    registry->setCurrentCall(nullptr);
}

TEST_F(DataCompositionServerTest, AFieldTheReportLacksIs204WithoutBody) {
    const Answer missing = command("POST", "cmd=getFieldInfo", query("<field>Weight</field>"));
    EXPECT_EQ(missing.status, 204u);
    EXPECT_TRUE(missing.body.empty()) << missing.body;
    // The query says "price" and the answer "Price": the field is found without regard to letter
    // case and reported in its own spelling. So the 204 for Weight is due to a field that is
    // really absent.
    const Answer found = command("POST", "cmd=getFieldInfo", query("<field>price</field>"));
    EXPECT_EQ(found.status, 200u);
    EXPECT_NE(found.body.find("name=\"Price\" title=\"Price\" type=\"Number\""), std::string::npos) << found.body;
}

TEST_F(DataCompositionServerTest, SettingsImportedAndExportedComeBackTheSame) {
    const std::string document = std::string("<Settings xmlns=\"") + kSettingsNamespace +
                                 "\"><selection><field>Code</field><field>VATRate</field></selection>"
                                 "<order><item field=\"Price\" direction=\"desc\"/></order>"
                                 "<filter><item field=\"Code\" comparison=\"Contains\" value=\"P-0\"/></filter>"
                                 "</Settings>";
    const Answer imported = command("POST", "cmd=settingsImport", document);
    ASSERT_EQ(imported.status, 200u) << imported.body;
    // The export is fed the import's answer and not the original document, so the comparison below
    // is between two texts the server wrote and does not depend on how the test laid out its XML.
    const Answer exported = command("POST", "cmd=settingsExport", imported.body);
    ASSERT_EQ(exported.status, 200u) << exported.body;
    // rfind with position 0 can match at the start alone, so this is a prefix test that lets
    // parameters follow the type.
    EXPECT_EQ(exported.header("Content-Type").rfind("application/octet-stream", 0), 0u);
    EXPECT_TRUE(exported.header("Content-Disposition").empty());
    EXPECT_EQ(exported.body, imported.body) << "an export of the imported settings is the imported document";
    // Equality alone would also hold if both answers had lost the same content, so one piece each
    // of the selection, the order and the filter is looked for.
    for (const char* part : {"<field>VATRate</field>", "field=\"Price\" direction=\"desc\"", "value=\"P-0\""})
        EXPECT_NE(exported.body.find(part), std::string::npos) << part;

    // Documents that are no settings never reach the answer.
    for (const char* refused : {"<Settings xmlns=\"urn:other\"/>", "<Settings", ""}) {
        SCOPED_TRACE(refused);
        // The three bodies are a foreign namespace, broken XML and an empty text. The explicit
        // std::string makes the last one a body that is present but empty, not an absent one.
        EXPECT_EQ(command("POST", "cmd=settingsImport", std::string(refused)).status, 400u);
    }
}

TEST_F(DataCompositionServerTest, EachPieceOfTheDataPathIsOneEntry) {
    using zorvcore::DcsSettingsCommands;
    const core::Guid id = core::guid("25C6E822-7B38-4D2C-8C5E-0B16A29E04B1");
    // A semicolon parts the entries, and a colon parts the type from the id. The first piece gives
    // type 3 and the id, whose lower-case letters equal the upper-case form above. The second has
    // no such shape, yet it is kept as an entry with type 0, a null id and the flag set.
    const auto path = DcsSettingsCommands::parseDataPath(u"3:25c6e822-7b38-4d2c-8c5e-0b16a29e04b1;not an id");
    ASSERT_EQ(path.size(), 2u);
    EXPECT_EQ(path[0].type, 3);
    EXPECT_EQ(path[0].objectId, id);
    EXPECT_EQ(path[1].type, 0);
    EXPECT_TRUE(path[1].objectId.isNull());
    EXPECT_TRUE(path[1].flag);
    // One semicolon separates two empty pieces and both count, whereas an empty text has no piece
    // at all.
    EXPECT_EQ(DcsSettingsCommands::parseDataPath(u";").size(), 2u);
    EXPECT_TRUE(DcsSettingsCommands::parseDataPath(u"").empty());
}

}  // namespace
}  // namespace zorvtest
