// The commands that hand the forms component a form's state or the client's
// notices: the notices answer 200 alone and unprepared, a move answers the
// form's element tree or -1, a reported failure answers what the component
// gives back — or the gateway's error answer when the component fails.
#include <algorithm>

#include "FormsServerFixture.h"
#include "XmlTree.h"
#include "host/Http.h"

namespace zorvtest {
namespace {

// Sends form state commands through the gateway and checks for each the status, the body and the
// exact sequence of steps in the shared log. Request bodies come from document(), whose root name
// and namespace decide whether a command accepts them. Requests go out through postAccepting(),
// which allows gzip, so the encoding of the answer reveals whether the command prepared it. Hooks
// on the application choose the outcome of an operation, such as a refused move or an exception,
// and the log then shows which later steps were left out.
constexpr const char* kDocumentBase = "http://zorv.local";

// Yields one empty element whose default namespace is kDocumentBase followed by the given path.
// The path has to begin with a slash, since none is put in between.
std::string document(const std::string& name, const std::string& namespacePath) {
    return "<" + name + " xmlns=\"" + kDocumentBase + namespacePath + "\"/>";
}

// Each request takes the next number from the fixture's syncId, so a test may send several
// commands in the same seance without repeating one.
class FormStateCommandsTest : public FormsServerFixture {
protected:
    // A command of the session from a client that accepts compressed answers:
    // a prepared answer is compressed, an unprepared one is not.
    Answer postAccepting(const std::string& query, const std::string& body) {
        return send("POST", "/qorib/logForm?" + query, seance,
                    {{"zorv-request-sync-id", std::to_string(++syncId)}, {"Accept-Encoding", "gzip"}}, body);
    }
};

TEST_F(FormStateCommandsTest, NoticesAnswer200WithoutBodyOrPreparation) {
    // The lists get different lengths, 2 and 3, so the counts in the log show that each notice
    // passes on its own list.
    forms.savingRows.resize(2);
    forms.closedForms.resize(3);
    struct Case {
        const char* query;
        std::string body;
        FormsLog expected;
    } cases[] = {
        {"cmd=savingSettingsParams", document("SavingSettingsParams", "/8.2/tarmex/ws"),
         {"readSavingSettings", "applySavingSettings 2"}},
        {"cmd=processFormsClose", document("ProcessFormsCloseParam", "/8.2/managed-application/modules"),
         {"readProcessFormsClose", "processFormsClose 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        log.clear();
        const Answer a = postAccepting(c.query, c.body);
        EXPECT_EQ(a.status, 200u);
        EXPECT_TRUE(a.body.empty()) << a.body;
        // The client accepts gzip here, so the missing encoding is due to the command and not to
        // the request.
        EXPECT_EQ(a.contentEncoding, host::kEncodingNone);
        EXPECT_EQ(log, c.expected);
    }
    // A command that prepares its answer, for comparison.
    EXPECT_EQ(postAccepting("cmd=saveElementSettings", "<x/>").contentEncoding, host::kEncodingGzip);
}

TEST_F(FormStateCommandsTest, ABodyWithAnotherRootOrNoneIs400) {
    for (const char* name : {"savingSettingsParams", "processFormsClose", "logFormElementMove"}) {
        SCOPED_TRACE(name);
        log.clear();
        // Three kinds of bad request are sent for each command: a wrong root, an empty body and,
        // further down, no body at all. The log has to stay empty through all three, so the
        // refusal comes before the component is asked to read anything.
        EXPECT_EQ(postAccepting(std::string("cmd=") + name, "<Other/>").status, 400u);
        EXPECT_EQ(postAccepting(std::string("cmd=") + name, "").status, 400u);
        const Answer bodiless = send("POST", std::string("/qorib/logForm?cmd=") + name, seance,
                                     {{"zorv-request-sync-id", std::to_string(++syncId)}});
        EXPECT_EQ(bodiless.status, 400u);
        EXPECT_TRUE(log.empty());
    }
}

TEST_F(FormStateCommandsTest, AMovedElementAnswersTheFormsElementTree) {
    TestObject<core::IUnknown> form;
    // The reader hands this form out as the one whose element is moved; the hook below keeps the
    // pointer that moveElement receives so that the two can be compared.
    forms.movedForm = ComPtr<core::IUnknown>(&form);
    core::IUnknown* movedForm = nullptr;
    application.onMoveElement = [&](core::IUnknown* moved, const WString&, const WString&) {
        movedForm = moved;
        return true;
    };
    // The query is percent-decoded on the way: "Field%201" arrives as "Field 1", as the log entry
    // shows.
    const Answer a = postAccepting("cmd=logFormElementMove&draggedElement=Field%201&to=Group",
                          document("MainElement", "/8.2/managed-application/logform"));
    ASSERT_EQ(a.status, 200u) << a.body;
    EXPECT_EQ(log, (FormsLog{"readElementMove", "moveElement Field 1 Group", "writeElements"}));
    EXPECT_EQ(movedForm, &form);
    // The component outlives the test body while form is a local object, so the reference is given
    // up before form is destroyed.
    forms.movedForm.reset();
    const XmlNode root = parseXml(a.body, {u"by"});
    EXPECT_EQ(root.name, u"MainElement");
    EXPECT_EQ(root.uri.toUtf8(), std::string(kDocumentBase) + "/8.2/managed-application/logform");
    EXPECT_EQ(root.child(u"written").attribute(u"by"), u"writeElements");
    // The answer must also bind the namespace to the prefix lf. The parsed root does not show
    // this, so the raw text is searched.
    EXPECT_NE(a.body.find("xmlns:lf=\"" + std::string(kDocumentBase) + "/8.2/managed-application/logform\""),
              std::string::npos)
        << a.body;
}

TEST_F(FormStateCommandsTest, AnElementNotMovedAnswersMinusOneAndTheQueryHasDefaults) {
    application.onMoveElement = [](core::IUnknown*, const WString&, const WString&) { return false; };
    const Answer a =
        postAccepting("cmd=logFormElementMove", document("MainElement", "/8.2/managed-application/logform"));
    ASSERT_EQ(a.status, 200u) << a.body;
    // The two spaces are intended: without draggedElement the first name is empty, and without a
    // target the second one is "MainElement". As the move returned false, writeElements is absent
    // and the body holds just -1.
    EXPECT_EQ(log, (FormsLog{"readElementMove", "moveElement  MainElement"}));
    const XmlNode root = parseXml(a.body, {});
    EXPECT_EQ(root.name, u"MainElement");
    EXPECT_EQ(root.text, u"-1");
    EXPECT_TRUE(root.children.empty());
}

TEST_F(FormStateCommandsTest, TypesAvailabilityAnswersTheComponentsList) {
    forms.typesFirst.resize(2);
    forms.typesSecond.resize(1);
    const Answer a = postAccepting("cmd=queryTypesAvailability", "<x/>");
    ASSERT_EQ(a.status, 200u) << a.body;
    // The whole list is compared, so the answer is written once and only after the operation has
    // run.
    EXPECT_EQ(log, (FormsLog{"readTypesAvailability", "getTypesAvailability", "writeTypesAvailability"}));
    EXPECT_NE(a.body.find("<written by=\"writeTypesAvailability\"/>"), std::string::npos) << a.body;
}

TEST_F(FormStateCommandsTest, AReportedFailureAnswersTheComponentsResult) {
    const Answer a = postAccepting("cmd=synchException", "<x/>");
    ASSERT_EQ(a.status, 200u) << a.body;
    EXPECT_EQ(a.contentEncoding, host::kEncodingGzip) << "prepared";
    EXPECT_EQ(log, (FormsLog{"readSynchException", "synchException", "writeSynchException"}));
    EXPECT_NE(a.body.find("<written by=\"writeSynchException\"/>"), std::string::npos) << a.body;
}

TEST_F(FormStateCommandsTest, WhenTheComponentFailsTheBegunAnswerIsReplacedByTheErrorAnswer) {
    // The exception comes when the record has been read and the operation entered but nothing has
    // been written by the component, so the log ends at synchException.
    application.onSynchException = [](host::SynchExceptionParam&, host::SynchExceptionResult&) {
        throw core::Exception(u"synchronisation refused");
    };
    const Answer a = postAccepting("cmd=synchException", "<x/>");
    EXPECT_EQ(a.status, 500u);
    EXPECT_EQ(log, (FormsLog{"readSynchException", "synchException"}));
    EXPECT_NE(a.body.find("synchronisation refused"), std::string::npos) << a.body;
    // Neither an XML declaration nor a writer's mark may remain, so the error answer stands in
    // place of the begun document and is not appended to it.
    EXPECT_EQ(a.body.find("<?xml"), std::string::npos) << a.body;
    EXPECT_EQ(a.body.find("written"), std::string::npos) << a.body;
}

}  // namespace
}  // namespace zorvtest
