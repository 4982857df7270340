// The form server's failure reports: raising a LogFormException reports it
// with the server's line and file and carries the caught failure; an
// assertion goes to the forms error service; the catch rules map failures
// of the back end to the forms component's codes, and every failure the
// choice rule swallows is still reported.
#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestObjects.h"
#include "components/Backend.h"
#include "host/Forms.h"
#include "servers/forms/LogFormFailures.h"

namespace {

using namespace zorvtest;
using zorvcore::CatchLines;
using zorvcore::CatchRule;
using zorvcore::LogFormException;


// A forms error service that records its calls and raises when told to.
class FormsErrors : public TestObject<host::IFormsErrorService> {
public:
    // One recorded call; the four separate text arguments are folded into one vector in argument
    // order, so a test can compare them with a single list.
    struct Call {
        std::int32_t code;
        std::vector<WString> texts;
        std::int32_t flag;
    };
    void raise(std::int32_t code, const WString& t1, const WString& t2, const WString& t3, const WString& t4,
               std::int32_t flag) override {
        // The call is recorded before the decision to throw, so calls shows it even when the
        // service raises.
        calls.push_back({code, {t1, t2, t3, t4}, flag});
        if (raises) {
            core::Exception e(host::kFormsExceptionKind, u"forms failure");
            // The exception carries the code it was given, which ties what a test catches to the
            // call recorded above: raise with -34 comes back as errorCode() -34.
            e.setErrorCode(code);
            throw e;
        }
    }
    // While this is false, an assertion returns to its caller; a test that wants it to throw sets
    // it before running the operation.
    bool raises = false;
    std::vector<Call> calls;
};

// Four different numbers, so that the reported line tells which handler of a rule took the
// failure. What a position stands for depends on the rule: 102 is the PredefinedData handler under
// Open, but the handler of DBData code 11 under Choice.
constexpr CatchLines kLines{101, 102, 103, 104};

// Registers the two recording doubles with a process of its own. The functions under test take no
// service argument, so a test reads what they did from context and forms. GoogleTest builds a new
// fixture for each test, so the records start empty and raises starts false.
class LogFormFailuresTest : public ::testing::Test {
protected:
    LogFormFailuresTest() {
        process.addService(host::IProcessContextService::iid, &context);
        process.addService(host::IFormsErrorService::iid, &forms);
    }

    TestProcess process;
    ScopedProcess scope{&process};
    RecordingProcessContext context;
    FormsErrors forms;
};

TEST_F(LogFormFailuresTest, RaiseReportsWithTheLineAndFileAndThrowsWithTheCause) {
    const backend::DBDataException caught(12, u"row lost");
    try {
        zorvcore::raiseLogFormException(zorvcore::logFormLocation(321), -51, caught);
        // FAIL() records the failure and returns from the test body, so the report checks further
        // down run only after the handler was entered.
        FAIL() << "nothing raised";
    } catch (const LogFormException& e) {
        EXPECT_EQ(e.code(), -51);
        // Only the code and the cause come from the caller; description and texts keep their empty
        // defaults and the flag is true.
        EXPECT_EQ(e.description(), u"");
        EXPECT_EQ(e.texts(), LogFormException::Texts{});
        EXPECT_TRUE(e.flag());
        ASSERT_NE(e.inner(), nullptr);
        // The cast succeeds only if the inner exception kept its concrete type. A copy cut down to
        // a base class would give null here, and its own code 12 could not be checked.
        const auto* cause = dynamic_cast<const backend::DBDataException*>(&e.inner()->exception());
        ASSERT_NE(cause, nullptr);
        EXPECT_EQ(cause->code(), 12);
        EXPECT_EQ(cause->description(), u"row lost");
    }
    // There is one report, and it is about the raised LogFormException: its kind and code -51 are
    // recorded, not the 12 of the failure it carries.
    ASSERT_EQ(context.lines.size(), 1u);
    EXPECT_EQ(context.lines[0], 321);
    EXPECT_EQ(context.files[0], "src/servers/forms/PontrelLogFormServerImpl.cpp");
    EXPECT_FALSE(context.flags[0]);
    EXPECT_EQ(context.kinds[0], LogFormException::kKind);
    EXPECT_EQ(context.codes[0], -51);
}

TEST_F(LogFormFailuresTest, AssertionThatTheServiceRaisesIsReportedAndPassedOn) {
    // With the service raising, the exception that leaves reportLogFormAssertion must be the
    // service's own, not one wrapped in a LogFormException.
    forms.raises = true;
    const LogFormException::Texts texts = {u"a", u"b", u"c", u"d"};
    try {
        zorvcore::reportLogFormAssertion(zorvcore::logFormLocation(77), texts);
        FAIL() << "nothing raised";
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.kind(), host::kFormsExceptionKind);
        EXPECT_EQ(e.description(), u"forms failure");
        // The caller passes only a location and texts, so -34 is a constant of
        // reportLogFormAssertion itself.
        EXPECT_EQ(e.errorCode(), -34);
    }
    ASSERT_EQ(forms.calls.size(), 1u);
    // The texts must arrive in the order given, since the service takes them as four separate
    // arguments.
    EXPECT_EQ(forms.calls[0].code, -34);
    EXPECT_EQ(forms.calls[0].texts, (std::vector<WString>{u"a", u"b", u"c", u"d"}));
    EXPECT_EQ(forms.calls[0].flag, 0);
    ASSERT_EQ(context.lines.size(), 1u);
    // The report names the asserting caller's line, 77, although the exception was thrown inside
    // the service.
    EXPECT_EQ(context.lines[0], 77);
    EXPECT_EQ(context.files[0], "src/servers/forms/PontrelLogFormServerImpl.cpp");
    EXPECT_EQ(context.kinds[0], host::kFormsExceptionKind);
}

TEST_F(LogFormFailuresTest, AssertionThatTheServiceReturnsLetsTheCallerGoOn) {
    // The empty braces stand for default texts. The service returns here, so nothing was thrown
    // and the context has no report to record, while the service call itself is still made.
    EXPECT_NO_THROW(zorvcore::reportLogFormAssertion(zorvcore::logFormLocation(77), {}));
    ASSERT_EQ(forms.calls.size(), 1u);
    EXPECT_EQ(forms.calls[0].code, -34);
    EXPECT_TRUE(context.lines.empty());
}

// The sorts of failure a case can throw. A new value needs a branch in both throwFailure and
// kindGuid; without one, the first ends in its logic_error and the second answers with the plain
// kind.
enum class Kind { DBData, DataBase, PredefinedData, FO, Plain, Standard };

// Throws the failure a case describes, with its code, so that one lambda in expectRule serves the
// whole table.
[[noreturn]] void throwFailure(Kind kind, std::int32_t code) {
    switch (kind) {
    case Kind::DBData: throw backend::DBDataException(code, u"failure");
    case Kind::DataBase: throw backend::DataBaseException(code, u"failure");
    case Kind::PredefinedData: throw backend::PredefinedDataException(code, u"failure");
    case Kind::FO: throw backend::FOException(code, u"failure");
    case Kind::Plain: {
        core::Exception e(u"failure");
        e.setErrorCode(code);
        throw e;
    }
    // A standard exception has no error code, so the code of the case is ignored. It checks that
    // failures outside the core hierarchy go through a rule untouched.
    case Kind::Standard: throw std::runtime_error("failure");
    }
    // A function marked noreturn must not reach its end, so a value outside the enumerators throws
    // as well.
    throw std::logic_error("unknown kind");
}

// Gives the kind that a thrown failure should report about itself, for comparison with what was
// caught or recorded. Standard falls to the default too, but its cases expect passing on, where
// the runtime_error handler checks the kind directly.
Guid kindGuid(Kind kind) {
    switch (kind) {
    case Kind::DBData: return backend::kDBDataExceptionKind;
    case Kind::DataBase: return backend::kDataBaseExceptionKind;
    case Kind::PredefinedData: return backend::kPredefinedDataExceptionKind;
    case Kind::FO: return backend::kFOExceptionKind;
    default: return core::Exception::kKind;
    }
}

constexpr int kPassedOn = 0;
constexpr int kContinued = 1;
constexpr int kRaised = 2;

struct RuleCase {
    Kind kind;
    std::int32_t code;
    int outcome;
    std::int32_t raisedCode;  // when raised
    int line;                 // of the report, when raised or continued
};

// Runs a failing operation under the rule and checks what came out of it.
void expectRule(CatchRule rule, const RuleCase& c, RecordingProcessContext& context, FormsErrors& forms) {
    SCOPED_TRACE("kind " + std::to_string(static_cast<int>(c.kind)) + " code " + std::to_string(c.code));
    // All cases of a test share the two recorders, so they are emptied first; otherwise the size
    // checks below would also count the reports of earlier cases.
    context.clear();
    forms.calls.clear();
    // The starting value is none of the three outcomes, so the comparison below cannot pass by
    // accident.
    int outcome = -1;
    std::int32_t raisedCode = 0;
    try {
        zorvcore::runWithCatch(rule, kLines, [&] { throwFailure(c.kind, c.code); });
        // The operation throws in each case, so this line is reached only when the rule swallowed
        // the failure.
        outcome = kContinued;
    } catch (const LogFormException& e) {
        outcome = kRaised;
        raisedCode = e.code();
        // In this void function a fatal assertion leaves only expectRule; the caller's loop goes
        // on with the next case.
        ASSERT_NE(e.inner(), nullptr);
        EXPECT_EQ(e.inner()->exception().kind(), kindGuid(c.kind));
        // The raised code and the carried code are independent: DataBase 7 under Choice raises
        // -34, while the inner failure still says 7.
        EXPECT_EQ(e.inner()->exception().errorCode(), c.code);
    } catch (const core::Exception& e) {
        outcome = kPassedOn;
        EXPECT_EQ(e.kind(), kindGuid(c.kind));
        EXPECT_EQ(e.errorCode(), c.code);
    } catch (const std::runtime_error&) {
        outcome = kPassedOn;
        EXPECT_EQ(c.kind, Kind::Standard);
    }
    // The branches below index the recorders according to the expected outcome, so a wrong outcome
    // ends the case here.
    ASSERT_EQ(outcome, c.outcome);
    const std::string file = "src/servers/forms/PontrelLogFormServerImpl.cpp";
    if (c.outcome == kPassedOn) {
        // A failure that is passed on leaves no trace: no report and no assertion.
        EXPECT_TRUE(context.lines.empty());
        EXPECT_TRUE(forms.calls.empty());
    } else if (c.outcome == kRaised) {
        // A translated failure gives one report, about the new exception and at the line of the
        // handler that took it. The forms service is not involved.
        EXPECT_EQ(raisedCode, c.raisedCode);
        ASSERT_EQ(context.lines.size(), 1u);
        EXPECT_EQ(context.lines[0], c.line);
        EXPECT_EQ(context.files[0], file);
        EXPECT_EQ(context.kinds[0], LogFormException::kKind);
        EXPECT_EQ(context.codes[0], c.raisedCode);
        EXPECT_TRUE(forms.calls.empty());
    } else {
        // The swallowed failure itself is reported, then asserted.
        ASSERT_EQ(context.lines.size(), 1u);
        EXPECT_EQ(context.lines[0], c.line);
        EXPECT_EQ(context.files[0], file);
        EXPECT_EQ(context.kinds[0], kindGuid(c.kind));
        EXPECT_EQ(context.codes[0], c.code);
        ASSERT_EQ(forms.calls.size(), 1u);
        EXPECT_EQ(forms.calls[0].code, -34);
        EXPECT_EQ(forms.calls[0].flag, 0);
    }
}

// What every rule passes on.
const RuleCase kPassedOnByAll[] = {
    {Kind::DBData, 0, kPassedOn, 0, 0},  {Kind::DBData, 2, kPassedOn, 0, 0},   {Kind::DBData, 13, kPassedOn, 0, 0},
    {Kind::DBData, -1, kPassedOn, 0, 0}, {Kind::Plain, 1, kPassedOn, 0, 0},    {Kind::Plain, 12, kPassedOn, 0, 0},
    {Kind::Standard, 0, kPassedOn, 0, 0},
};

// Runs the rule's own rows and then the rows common to all rules, so that each rule is also
// checked against failures it must leave alone.
void expectRuleTable(CatchRule rule, std::initializer_list<RuleCase> cases, RecordingProcessContext& context,
                     FormsErrors& forms) {
    for (const RuleCase& c : cases) expectRule(rule, c, context, forms);
    for (const RuleCase& c : kPassedOnByAll) expectRule(rule, c, context, forms);
}

// Under Open the DBData codes 1, 7, 12 and 14 become -51. PredefinedData and FO failures are taken
// by kind and not by code, hence the rows with zero, negative and positive codes. DataBase
// failures pass.
TEST_F(LogFormFailuresTest, OpenCatchRule) {
    expectRuleTable(CatchRule::Open,
                    {
                        {Kind::DBData, 1, kRaised, -51, 101},
                        {Kind::DBData, 7, kRaised, -51, 101},
                        {Kind::DBData, 12, kRaised, -51, 101},
                        {Kind::DBData, 14, kRaised, -51, 101},
                        {Kind::DBData, 11, kPassedOn, 0, 0},
                        {Kind::PredefinedData, 0, kRaised, -62, 102},
                        {Kind::PredefinedData, -5, kRaised, -62, 102},
                        {Kind::FO, 0, kRaised, -59, 103},
                        {Kind::FO, 33, kRaised, -59, 103},
                        {Kind::DataBase, 1, kPassedOn, 0, 0},
                        {Kind::DataBase, 5, kPassedOn, 0, 0},
                    },
                    context, forms);
}

// OpenList raises the same -51 as Open but takes less: DBData 7 passes on, and PredefinedData and
// FO are not translated.
TEST_F(LogFormFailuresTest, OpenListCatchRule) {
    expectRuleTable(CatchRule::OpenList,
                    {
                        {Kind::DBData, 1, kRaised, -51, 101},
                        {Kind::DBData, 12, kRaised, -51, 101},
                        {Kind::DBData, 14, kRaised, -51, 101},
                        {Kind::DBData, 7, kPassedOn, 0, 0},
                        {Kind::DBData, 11, kPassedOn, 0, 0},
                        {Kind::PredefinedData, 0, kPassedOn, 0, 0},
                        {Kind::FO, 0, kPassedOn, 0, 0},
                        {Kind::DataBase, 1, kPassedOn, 0, 0},
                    },
                    context, forms);
}

// Form selects the same DBData codes as OpenList, 1, 12 and 14, and differs in the code it raises,
// -52.
TEST_F(LogFormFailuresTest, FormCatchRule) {
    expectRuleTable(CatchRule::Form,
                    {
                        {Kind::DBData, 1, kRaised, -52, 101},
                        {Kind::DBData, 12, kRaised, -52, 101},
                        {Kind::DBData, 14, kRaised, -52, 101},
                        {Kind::DBData, 7, kPassedOn, 0, 0},
                        {Kind::DBData, 11, kPassedOn, 0, 0},
                        {Kind::PredefinedData, 0, kPassedOn, 0, 0},
                        {Kind::FO, 0, kPassedOn, 0, 0},
                        {Kind::DataBase, 5, kPassedOn, 0, 0},
                    },
                    context, forms);
}

TEST_F(LogFormFailuresTest, ChoiceCatchRule) {
    // A vector and not a braced table, because the rows for the two code lists below are appended
    // in loops.
    std::vector<RuleCase> cases = {
        {Kind::DBData, 1, kRaised, -52, 101},
        {Kind::DBData, 12, kRaised, -52, 101},
        {Kind::DBData, 14, kRaised, -52, 101},
        {Kind::DBData, 7, kPassedOn, 0, 0},
        {Kind::DBData, 11, kContinued, 0, 102},
        {Kind::DataBase, 5, kContinued, 0, 103},
        {Kind::DataBase, -1, kPassedOn, 0, 0},
        {Kind::DataBase, -7, kPassedOn, 0, 0},
        {Kind::PredefinedData, 0, kPassedOn, 0, 0},
        {Kind::FO, 0, kPassedOn, 0, 0},
    };
    const std::int32_t general[] = {0, 1, 2, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 23, 28, 29, 30, 31, 35, 42};
    for (std::int32_t code : general) cases.push_back({Kind::DataBase, code, kRaised, -34, 104});
    const std::int32_t others[] = {3, 4, 6, 18, 20, 21, 22, 24, 25, 26, 27, 32, 33, 34, 36, 41, 43};
    for (std::int32_t code : others) cases.push_back({Kind::DataBase, code, kPassedOn, 0, 0});
    for (const RuleCase& c : cases) expectRule(CatchRule::Choice, c, context, forms);
    // The common rows are run by hand here, since expectRuleTable takes an initializer list, which
    // cannot be made from a vector.
    for (const RuleCase& c : kPassedOnByAll) expectRule(CatchRule::Choice, c, context, forms);
}

// Swallowing has two steps, the report of the failure and then the assertion. When the assertion
// throws, the first report is already made and the exception leaves runWithCatch in place of the
// swallowed failure.
TEST_F(LogFormFailuresTest, ChoiceCatchPassesOnAnAssertionTheServiceRaisesAfterReportingTheSwallowedFailure) {
    forms.raises = true;
    try {
        zorvcore::runWithCatch(CatchRule::Choice, kLines, [] { throw backend::DBDataException(11, u"gone"); });
        FAIL() << "nothing raised";
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.kind(), host::kFormsExceptionKind);
    }
    ASSERT_EQ(context.kinds.size(), 2u);
    EXPECT_EQ(context.kinds[0], backend::kDBDataExceptionKind);
    EXPECT_EQ(context.kinds[1], host::kFormsExceptionKind);
    // Both reports carry 102, the line of the handler for DBData 11, since the assertion is made
    // from that same handler.
    EXPECT_EQ(context.lines, (std::vector<int>{102, 102}));
}

// Guards against a rule that repeats the operation or reports without a failure; the counter would
// show a second run.
TEST_F(LogFormFailuresTest, OperationThatSucceedsRunsOnceWithoutReports) {
    int runs = 0;
    zorvcore::runWithCatch(CatchRule::Choice, kLines, [&] { ++runs; });
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(context.lines.empty());
    EXPECT_TRUE(forms.calls.empty());
}

}  // namespace
