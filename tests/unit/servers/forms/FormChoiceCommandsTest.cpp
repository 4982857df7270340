// The choice commands of a form's input fields: the record read, the
// description made current before or after reading, the forms operation
// under the choice rule, and the answer written from what the operation
// left — also when the rule lets a failure of the data pass as done.
#include <algorithm>
#include <functional>

#include "FormsServerFixture.h"
#include "components/Backend.h"
#include "servers/forms/LogFormException.h"
#include "zorv/Request.h"

namespace zorvtest {
namespace {

// One row per command, so that the tests can run the same checks over them all. The operation is
// the name the log is expected to show between reading the query and writing the answer.
struct ChoiceCommand {
    const char* name;
    const char* operation;
    // True when the description is already current while the query is read; false when it is set
    // only between the reading and the operation.
    bool describedBeforeReading;
    // False for a command that succeeds with an empty body and never calls the answer writer.
    bool answers;
    // Indexed by outcome: 0 for a data exception turned into a form failure, 1 for one let pass, 2
    // for a database exception let pass, 3 for one turned into a form failure.
    int lines[4];
};

// In every row the later numbers lie 4, 16 and 23 above the first, as in 753, 757, 769, 776. The
// position of querySearchResult matters too, because the last test picks its lines by index 2.
constexpr ChoiceCommand kChoiceCommands[] = {
    {"queryValuesList", "getChoiceValues", false, true, {753, 757, 769, 776}},
    {"queryEnumValuesList", "getEnumChoiceValues", false, true, {856, 860, 872, 879}},
    {"querySearchResult", "getSearchResult", true, true, {1239, 1243, 1255, 1262}},
    {"queryEnumSearchResult", "getEnumSearchResult", true, true, {1340, 1344, 1356, 1363}},
    {"cancelQuerySearchResult", "cancelSearch", true, false, {1441, 1445, 1457, 1464}},
};

class FormChoiceCommandsTest : public FormsFailureFixture {
protected:
    // The text of the current server-call description, or "none".
    std::string currentDescription() {
        // With no description current the cast gives null. "none" then serves the callers well,
        // since it does not contain the "GetChoiceData" they search for.
        auto current = core::query<zorv::IServerCallDescription>(registry->getCurrentCall().get());
        return current ? current->getText(0).toUtf8() : "none";
    }

    // The command's operation fails with `failure` after filling the answer.
    void failWith(std::function<void()> failure) {
        // The answer is filled before the failure is raised, so a test can tell whether the
        // half-finished answer was written or dropped. The failure is captured by value because
        // the handler runs only later, during the command.
        application.onChoice = [failure](host::FormChoiceQuery&, host::FormChoiceAnswer& answer) {
            answer.items.push_back({u"v1", u"First"});
            answer.more = true;
            failure();
        };
    }
};

TEST_F(FormChoiceCommandsTest, ReadsTheQueryAndWritesTheAnswerUnderTheDescription) {
    for (const ChoiceCommand& c : kChoiceCommands) {
        SCOPED_TRACE(c.name);
        log.clear();
        std::string whileReading, whileCalling;
        // Both handlers capture locals of this iteration by reference, so they are set anew for
        // each command and run only inside the call below.
        forms.onChoiceQuery = [&](host::FormChoiceQuery& query) {
            whileReading = currentDescription();
            query.searchText = u"abc";
        };
        application.onChoice = [&](host::FormChoiceQuery& query, host::FormChoiceAnswer& answer) {
            whileCalling = currentDescription();
            EXPECT_EQ(query.searchText, u"abc");
            answer.items.push_back({u"v1", u"First"});
        };
        const Answer a = command("POST", std::string("cmd=") + c.name);
        ASSERT_EQ(a.status, 200u) << a.body;
        EXPECT_NE(whileCalling.find("GetChoiceData"), std::string::npos) << whileCalling;
        // The operation sees the choice description in any case. Equal texts therefore mean that
        // it was current before the reading, and different texts that it came after.
        EXPECT_EQ(whileReading == whileCalling, c.describedBeforeReading) << whileReading;
        if (c.answers) {
            EXPECT_EQ(log, (FormsLog{"readChoiceQuery", c.operation, "writeChoiceAnswer"}));
            EXPECT_NE(a.body.find("<written by=\"writeChoiceAnswer\"/>"), std::string::npos) << a.body;
            ASSERT_EQ(forms.writtenChoice.items.size(), 1u);
            EXPECT_EQ(forms.writtenChoice.items[0].presentation, u"First");
        } else {
            EXPECT_EQ(log, (FormsLog{"readChoiceQuery", c.operation}));
            EXPECT_TRUE(a.body.empty()) << a.body;
        }
        EXPECT_EQ(currentDescription().find("GetChoiceData"), std::string::npos) << "it ends with the command";
    }
}

TEST_F(FormChoiceCommandsTest, WithoutABodyTheAnswerIs400) {
    for (const ChoiceCommand& c : kChoiceCommands) {
        SCOPED_TRACE(c.name);
        log.clear();
        // The request goes through send directly, with no body argument, and takes the next sync
        // id itself. The log must stay empty: the refusal comes before the query is read.
        const Answer a = send("POST", std::string("/qorib/logForm?cmd=") + c.name, seance,
                              {{"zorv-request-sync-id", std::to_string(++syncId)}});
        EXPECT_EQ(a.status, 400u);
        EXPECT_TRUE(log.empty());
    }
}

TEST_F(FormChoiceCommandsTest, DataFailuresRaiseTheirCodesAtTheCommandsLines) {
    // The kind of exception decides the code, not its number: 12 and 1 both become -52, while 2
    // and 42 both become -34. For querySearchResult, DBDataException 12 is thus expected as a form
    // exception with -52 at 1239, and DataBaseException 2 with -34 at 1262.
    struct Failure {
        const char* name;
        std::function<void()> raise;
        std::int32_t code;
        int line;  // index into the command's lines
    } failures[] = {
        {"DBDataException 12", [] { throw backend::DBDataException(12, u"row lost"); }, -52, 0},
        {"DBDataException 1", [] { throw backend::DBDataException(1, u"row lost"); }, -52, 0},
        {"DataBaseException 2", [] { throw backend::DataBaseException(2, u"database down"); }, -34, 3},
        {"DataBaseException 42", [] { throw backend::DataBaseException(42, u"database down"); }, -34, 3},
    };
    for (const ChoiceCommand& c : kChoiceCommands) {
        for (const Failure& f : failures) {
            SCOPED_TRACE(std::string(c.name) + " " + f.name);
            log.clear();
            failWith(f.raise);
            const Answer a = command("POST", std::string("cmd=") + c.name);
            EXPECT_EQ(a.status, 500u) << a.body;
            EXPECT_TRUE(reports.reported(zorvcore::LogFormException::kKind, f.code, c.lines[f.line]));
            EXPECT_EQ(a.body.find("written"), std::string::npos) << a.body;
            // The operation had already put an item into the answer, yet a failed command must not
            // write it.
            EXPECT_EQ(std::count(log.begin(), log.end(), "writeChoiceAnswer"), 0);
        }
    }
}

TEST_F(FormChoiceCommandsTest, ADataFailureTheRuleLetsPassIsReportedAndTheAnswerIsWritten) {
    // These two numbers are the ones let pass. The report keeps the exception's own kind and
    // number, so DBDataException 11 in queryValuesList is expected as 11 at 757, not as -52 at
    // 753.
    struct Failure {
        const char* name;
        std::function<void()> raise;
        Guid kind;
        std::int32_t code;
        int line;
    } failures[] = {
        {"DBDataException 11", [] { throw backend::DBDataException(11, u"locked"); }, backend::kDBDataExceptionKind,
         11, 1},
        {"DataBaseException 5", [] { throw backend::DataBaseException(5, u"deadlock"); },
         backend::kDataBaseExceptionKind, 5, 2},
    };
    for (const ChoiceCommand& c : kChoiceCommands) {
        for (const Failure& f : failures) {
            SCOPED_TRACE(std::string(c.name) + " " + f.name);
            log.clear();
            failWith(f.raise);
            const Answer a = command("POST", std::string("cmd=") + c.name);
            EXPECT_EQ(a.status, 200u) << a.body;
            EXPECT_TRUE(reports.reported(f.kind, f.code, c.lines[f.line]));
            // The forms assertion runs after the operation and before the writing, and logs -34
            // for both kinds of exception.
            FormsLog expected{"readChoiceQuery", c.operation, "forms error -34"};
            if (c.answers) expected.push_back("writeChoiceAnswer");
            EXPECT_EQ(log, expected);
            if (!c.answers) continue;
            ASSERT_EQ(forms.writtenChoice.items.size(), 1u) << "the answer as the operation left it";
            // The flag was set just before the throw, so finding it here shows that the partial
            // answer went out as it was.
            EXPECT_TRUE(forms.writtenChoice.more);
        }
    }
}

TEST_F(FormChoiceCommandsTest, WhenTheAssertionRaisesTheCommandFails) {
    // With this switch the assertion throws instead of only logging. A failure that would have
    // passed now ends the command with 500 before the writer, and it is reported as a forms
    // exception at 757, the line of the passing case.
    formsErrors.raises = true;
    failWith([] { throw backend::DBDataException(11, u"locked"); });
    const Answer a = command("POST", "cmd=queryValuesList");
    EXPECT_EQ(a.status, 500u);
    EXPECT_EQ(log, (FormsLog{"readChoiceQuery", "getChoiceValues", "forms error -34"}));
    EXPECT_TRUE(reports.reported(host::kFormsExceptionKind, -34, 757));
}

TEST_F(FormChoiceCommandsTest, OtherFailuresPassOnUnchanged) {
    // None of these is covered by the choice rule: another number, a negative number and another
    // exception type. The command still fails, but with neither a form exception nor a report at
    // any of its four lines.
    struct Failure {
        const char* name;
        std::function<void()> raise;
    } failures[] = {
        {"DBDataException 7", [] { throw backend::DBDataException(7, u"other"); }},
        {"DataBaseException -5", [] { throw backend::DataBaseException(-5, u"negative"); }},
        {"PredefinedDataException", [] { throw backend::PredefinedDataException(1, u"predefined"); }},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        log.clear();
        // The checks below count down to zero, so reports left by an earlier failure would spoil
        // them.
        reports.clear();
        failWith(f.raise);
        const Answer a = command("POST", "cmd=querySearchResult");
        EXPECT_EQ(a.status, 500u);
        for (int line : kChoiceCommands[2].lines)
            EXPECT_EQ(std::count(reports.lines.begin(), reports.lines.end(), line), 0) << line;
        EXPECT_EQ(std::count(reports.kinds.begin(), reports.kinds.end(), zorvcore::LogFormException::kKind), 0);
    }
}

}  // namespace
}  // namespace zorvtest
