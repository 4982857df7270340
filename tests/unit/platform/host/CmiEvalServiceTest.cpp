// Client expressions: the evaluation context the evaluation service makes
// for an infobase context, over that seance's values and the back end's
// module expression evaluator.
#include <gtest/gtest.h>

#include <string>

#include "HostProcess.h"
#include "TestObjects.h"
#include "host/CommandInterface.h"
#include "host/InfoBase.h"

namespace {

using core::ComPtr;
using core::WString;

// Evaluates short text expressions against the session values of an infobase context.
// SeanceContext supplies a user name, a full name and a language; evaluatorFor asks the evaluation
// service for a factory and the factory for an evaluator bound to that context, and evaluate turns
// the result into text for comparison. The fixture must register the platform services and load
// the back-end component before the first evaluator is made.
class SeanceContext : public zorvtest::InfoBaseContextStub {
public:
    SeanceContext(WString user, WString fullName, WString language)
        : user_(std::move(user)), fullName_(std::move(fullName)), language_(std::move(language)) {}
    bool getContextInfo(host::ContextInfoRecord& record) override {
        record.text1 = user_;
        record.text2 = fullName_;
        return true;
    }
    void getLanguageSetting(WString& language) override { language = language_; }

private:
    WString user_, fullName_, language_;
};

std::string textOf(const host::Value& value) {
    const auto simple = value.as<core::IValue>();
    return simple ? simple->getTextValue().toUtf8() : "none";
}

class CmiEvalServiceTest : public ::testing::Test {
protected:
    CmiEvalServiceTest() {
        process.registerPlatformServices();
        process.loadComponent("BackendComponent");
    }

    // Two steps: the service fills in a factory for this owner, and the factory makes the
    // evaluator. Null if no factory came back, which the first test checks before it goes on.
    ComPtr<host::ICmiEvaluationContext> evaluatorFor(host::IInfoBaseContext* owner) {
        const auto service = process.createObject<host::ICmiEvalService>(host::ICmiEvalService::clsid);
        ComPtr<host::ICmiEvaluatorFactory> factory;
        service->createEvaluationContext(factory, {}, {}, false, false, true, owner);
        return factory ? factory->createEvaluator({}) : nullptr;
    }
    std::string evaluate(host::ICmiEvaluationContext* context, std::u16string_view expression) {
        host::Value value;
        std::vector<ComPtr<core::IUnknown>> objects;
        context->evaluate(WString(expression), value, objects);
        return textOf(value);
    }

    host::HostProcess process;
    // Both members are initialized before the constructor's body runs, so the component is loaded
    // with this process already current.
    zorvtest::ScopedProcess current{&process};
};

TEST_F(CmiEvalServiceTest, ExpressionsReadTheOwnersSessionValues) {
    SeanceContext alice(u"alice", u"Alice Smith", u"ru");
    const auto context = evaluatorFor(&alice);
    ASSERT_TRUE(context);
    // Names and functions ignore case, as "username" shows. "alice" has 5 characters, so the
    // length case gives 5 * 2 + 1 = 11, and a comparison that holds reads as "1".
    struct Case {
        const char16_t* expression;
        const char* value;
    } cases[] = {
        {u"UserName", "alice"},
        {u"Upper(username) + \" / \" + UserFullName", "ALICE / Alice Smith"},
        {u"SessionLanguage", "ru"},
        {u"ClientKind", "WebClient"},
        {u"Len(UserName) * 2 + 1", "11"},
        {u"UserName = \"alice\"", "1"},
    };
    for (const Case& c : cases) EXPECT_EQ(evaluate(context.get(), c.expression), c.value) << WString(c.expression).toUtf8();

    SeanceContext bob(u"bob", u"Bob", u"en");
    EXPECT_EQ(evaluate(evaluatorFor(&bob).get(), u"UserName"), "bob") << "each seance its own values";
    // Asks the first evaluator again after the second has been used, to show that the two share no
    // session values.
    EXPECT_EQ(evaluate(context.get(), u"UserName"), "alice");
}

TEST_F(CmiEvalServiceTest, UnknownNamesAndMalformedTextsAreNotAvailable) {
    SeanceContext alice(u"alice", u"Alice Smith", u"en");
    const auto context = evaluatorFor(&alice);
    // Covers an unknown name, a missing operand, an unclosed call, an unclosed string, a division
    // by zero and an empty text. Each must raise the platform's exception and not give an empty
    // value.
    for (const char16_t* expression : {u"Password", u"UserName +", u"Upper(", u"\"open", u"1 / 0", u""}) {
        host::Value value;
        std::vector<ComPtr<core::IUnknown>> objects;
        EXPECT_THROW(context->evaluate(expression, value, objects), core::Exception) << WString(expression).toUtf8();
    }
    // The loop above has already required this expression to throw; this block looks only at the
    // wording of the error.
    try {
        host::Value value;
        std::vector<ComPtr<core::IUnknown>> objects;
        context->evaluate(u"Password", value, objects);
    } catch (const core::Exception& e) {
        EXPECT_NE(e.description().toUtf8().find("not available"), std::string::npos) << e.description().toUtf8();
    }
}

}  // namespace
