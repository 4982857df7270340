// The element commands of open forms: what the reader of the record is
// handed (resolver, form finder), the open form brought up to date before
// and after the operation, the answer, and the form rule at each line.
#include <algorithm>

#include "FormsServerFixture.h"
#include "components/Backend.h"
#include "servers/forms/LogFormException.h"

namespace zorvtest {
namespace {

// An open form's context object that logs its synchronisation.
class SyncedForm : public TestObject<host::IContextObject> {
public:
    // The log is taken by reference, so "sync" lands in the same sequence as the entries for
    // reading, operation and writing, and its place among them can be compared.
    explicit SyncedForm(FormsLog& log) : log(log) {}
    ComPtr<core::IUnknown> getChild(std::uint32_t) override { return {}; }
    void sync() override { log.push_back("sync"); }
    FormsLog& log;
};

// One row holds what a command is expected to do. The name goes out as cmd, operation and writer
// are the exact log entries that must follow, and resolver and finder tell whether the reader must
// have been handed one. With synced set, "sync" is expected both before the operation and at the
// very end.
struct ElementCommand {
    const char* name;
    const char* operation;
    bool resolver;
    bool finder;
    bool synced;
    const char* writer;  // null: status only
    int line;            // 0: no catch rule
};

// The tests loop over this table, so a new command is covered by adding its row. The line column
// must match the line the form rule reports for that command. The row of synchronize has neither
// writer nor line, so it expects an empty body and, on failure, no form report.
constexpr ElementCommand kElementCommands[] = {
    {"queryLayouter", "getLayouter", true, true, true, "writeElementQuery", 1603},
    {"queryTypeRestriction", "getTypeRestriction", false, false, false, "writeElementQuery", 1692},
    {"clearUserSettings", "clearUserSettings", true, false, true, "writeElementQuery", 1759},
    {"queryTRProperties", "getTypeRestrictionProperties", true, false, false, "writeElementAnswer", 1827},
    {"queryElementsPresentation", "getElementsPresentation", true, true, false, "writeElementAnswer", 1894},
    {"saveElementSettings", "saveElementSettings", false, false, false, nullptr, 1947},
    {"synchronize", "synchronize", true, false, true, nullptr, 0},
};

class FormElementCommandsTest : public FormsFailureFixture {
protected:
    void SetUp() override {
        FormsFailureFixture::SetUp();
        // Every record read from here on carries the same form and element, which is what gives
        // the synced commands something to sync. A test that needs a record without a form sets
        // this hook to null.
        forms.onElementQuery = [this](host::FormElementQuery& query, host::IContextObjectResolver*) {
            query.contextObject = ComPtr<core::IUnknown>(static_cast<host::IContextObject*>(&form));
            query.element = u"Field1";
        };
    }
    // The log belongs to the base fixture and is constructed before this member, so the reference
    // the form keeps is valid from the start.
    SyncedForm form{log};
};

TEST_F(FormElementCommandsTest, TheFormIsSyncedAroundTheOperationOfTheCommandsThatSaySo) {
    for (const ElementCommand& c : kElementCommands) {
        SCOPED_TRACE(c.name);
        log.clear();
        // Checking the element inside the operation shows that the record filled by the reader is
        // the one the operation receives.
        application.onElement = [](host::FormElementQuery& query) { EXPECT_EQ(query.element, u"Field1"); };
        const Answer a = command("POST", std::string("cmd=") + c.name);
        ASSERT_EQ(a.status, 200u) << a.body;
        // For queryLayouter this builds readElementQuery, sync, getLayouter, writeElementQuery,
        // sync; for saveElementSettings just readElementQuery and saveElementSettings. Comparing
        // whole lists also catches an extra or misplaced entry.
        FormsLog expected{"readElementQuery"};
        if (c.synced) expected.push_back("sync");
        expected.push_back(c.operation);
        if (c.writer) expected.push_back(c.writer);
        if (c.synced) expected.push_back("sync");
        EXPECT_EQ(log, expected);
        if (c.writer)
            EXPECT_NE(a.body.find("<written by=\"" + std::string(c.writer) + "\"/>"), std::string::npos) << a.body;
        else
            EXPECT_TRUE(a.body.empty()) << a.body;
        // Comparing with the flag works in both directions: a resolver handed to a command whose
        // row says false fails the test just as a missing one does.
        EXPECT_EQ(forms.lastResolver != nullptr, c.resolver);
        EXPECT_EQ(forms.lastFinder != nullptr, c.finder);
    }
}

TEST_F(FormElementCommandsTest, WithoutAResolvedFormNothingIsSynced) {
    forms.onElementQuery = nullptr;
    // These are the three rows of the table with synced set. They must still answer 200 when the
    // record names no form.
    for (const char* name : {"queryLayouter", "clearUserSettings", "synchronize"}) {
        SCOPED_TRACE(name);
        log.clear();
        EXPECT_EQ(command("POST", std::string("cmd=") + name).status, 200u);
        EXPECT_EQ(std::count(log.begin(), log.end(), "sync"), 0);
    }
}

TEST_F(FormElementCommandsTest, TheFinderAsksTheManagedApplication) {
    TestObject<core::IUnknown> found;
    application.foundForm = ComPtr<core::IUnknown>(&found);
    const Guid uuid = core::guid("6B1D2E3F-4A5B-4C6D-8E7F-9A0B1C2D3E4F");
    ComPtr<core::IUnknown> byId, byUuid, third, fourth;
    // The finder is used from within the reading of the record, while the command that supplied it
    // is still running. The ASSERT leaves only this lambda, so the log counts after the request
    // are what show that the lookups really took place.
    forms.onElementQuery = [&](host::FormElementQuery&, host::IContextObjectResolver*) {
        host::FormFinder* finder = forms.lastFinder;
        ASSERT_NE(finder, nullptr);
        // Each lookup returns the very pointer variable it was given to fill, hence the comparison
        // of addresses.
        EXPECT_EQ(&finder->findForm(byId, nullptr, {3, uuid, true, nullptr}, {}), &byId);
        EXPECT_EQ(&finder->findFormByUuid(byUuid, uuid), &byUuid);
        // Both pointers start out filled, so finding them null afterwards proves that findThird
        // and findFourth clear their argument instead of leaving it alone.
        third = fourth = ComPtr<core::IUnknown>(&found);
        EXPECT_EQ(&finder->findThird(third), &third);
        EXPECT_EQ(&finder->findFourth(fourth), &fourth);
    };
    ASSERT_EQ(command("POST", "cmd=queryLayouter").status, 200u);
    const std::string text = core::to_string(uuid).toUtf8();
    EXPECT_EQ(std::count(log.begin(), log.end(), "findForm " + text), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "findFormByUuid " + text), 1);
    EXPECT_EQ(byId.get(), &found);
    EXPECT_EQ(byUuid.get(), &found);
    EXPECT_EQ(third, nullptr);
    EXPECT_EQ(fourth, nullptr);
    // The application outlives this test body while found is a local object, so the reference has
    // to be dropped before found is destroyed.
    application.foundForm.reset();
}

TEST_F(FormElementCommandsTest, DataFailuresOfTheOperationRaise52AtTheCommandsLine) {
    for (const ElementCommand& c : kElementCommands) {
        // Each of these codes must lead to the same report, -52 at the line of the command's row.
        // For synchronize the line is 0 and the expectation turns round: the request still fails
        // with 500, but no such report may exist.
        for (std::int32_t code : {1, 12, 14}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(code));
            log.clear();
            reports.clear();
            application.onElement = [code](host::FormElementQuery&) { throw backend::DBDataException(code, u"lost"); };
            const Answer a = command("POST", std::string("cmd=") + c.name);
            EXPECT_EQ(a.status, 500u);
            EXPECT_EQ(reports.reported(zorvcore::LogFormException::kKind, -52, c.line), c.line != 0);
            EXPECT_EQ(a.body.find("written"), std::string::npos) << a.body;
            FormsLog expected{"readElementQuery"};
            if (c.synced) expected.push_back("sync");
            expected.push_back(c.operation);
            EXPECT_EQ(log, expected) << "nothing is written or synced after the failure";
        }
    }
}

TEST_F(FormElementCommandsTest, OtherFailuresPassOnUnchanged) {
    // The exception type is the same as in the test before; only the code 11 differs. The request
    // still ends in 500, yet no report of the form kind is made, so the rule depends on the code
    // and not on the type alone.
    application.onElement = [](host::FormElementQuery&) { throw backend::DBDataException(11, u"locked"); };
    for (const ElementCommand& c : kElementCommands) {
        SCOPED_TRACE(c.name);
        reports.clear();
        EXPECT_EQ(command("POST", std::string("cmd=") + c.name).status, 500u);
        EXPECT_EQ(std::count(reports.kinds.begin(), reports.kinds.end(), zorvcore::LogFormException::kKind), 0);
    }
}

}  // namespace
}  // namespace zorvtest
