// The evaluation of a client's expression in the seance's evaluation context.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "CmiPathFixture.h"

namespace zorvtest {
namespace {

using ::testing::HasSubstr;

// The text is placed in the element unescaped, so an expression with markup characters would make
// the body unreadable.
std::string expression(const std::string& text) { return "<expression>" + text + "</expression>"; }

class CmiEvalCommandTest : public CmiPathFixture {
protected:
    // Without a session the request runs in the seance the fixture provides; a pointer selects
    // another one.
    Answer eval(const std::string& text, const core::Guid* session = nullptr) {
        return cmi("POST", "eval", expression(text), session);
    }
};

// In the answer the number before the slash identifies the context and the one after it counts the
// evaluations in that context. 1/2 for the second request therefore means same context, second
// evaluation.
TEST_F(CmiEvalCommandTest, RequestsOfOneSeanceShareItsContext) {
    const Answer first = eval("1+1");
    ASSERT_EQ(first.status, 200u) << first.body;
    EXPECT_THAT(first.body, HasSubstr("1/1: 1+1"));
    const Answer second = eval("Date");
    ASSERT_EQ(second.status, 200u);
    EXPECT_THAT(second.body, HasSubstr("1/2: Date"));
    EXPECT_EQ(evalService.contexts, 1);
}

// The requests alternate between two seances on purpose: the count goes on at 1/2 and 2/2, so
// neither seance replaces or advances the other's context.
TEST_F(CmiEvalCommandTest, EachSeanceHasItsOwnContext) {
    const core::Guid other = newSeance(u"WebClient");
    EXPECT_THAT(eval("a").body, HasSubstr("1/1: a"));
    EXPECT_THAT(eval("b", &other).body, HasSubstr("2/1: b"));
    EXPECT_THAT(eval("c").body, HasSubstr("1/2: c"));
    EXPECT_THAT(eval("d", &other).body, HasSubstr("2/2: d"));
    EXPECT_EQ(evalService.contexts, 2);
}

// All threads may find the seance without a context, yet only one context may be made. Which
// thread gets which count is open, so only the context number is checked.
TEST_F(CmiEvalCommandTest, ConcurrentFirstEvaluationsMakeOneContext) {
    constexpr int kThreads = 4;
    // Sized before the threads start, so each thread writes its own element and the vector does
    // not reallocate meanwhile.
    std::vector<Answer> answers(kThreads);
    std::vector<std::thread> threads;
    for (int index = 0; index < kThreads; ++index)
        threads.emplace_back([&, index] { answers[index] = eval("x" + std::to_string(index)); });
    // The answers may be read only after all threads have been joined.
    for (std::thread& thread : threads) thread.join();
    for (int index = 0; index < kThreads; ++index) {
        EXPECT_EQ(answers[index].status, 200u) << answers[index].body;
        EXPECT_THAT(answers[index].body, HasSubstr(": x" + std::to_string(index)));
        EXPECT_THAT(answers[index].body, HasSubstr(">1/"));
    }
    EXPECT_EQ(evalService.contexts, 1);
}

// An empty body and no body at all are sent separately, and both give 400. The context count stays
// 0, so a body that cannot be read does not cost the seance a context.
TEST_F(CmiEvalCommandTest, UnreadableBodyIsABadRequest) {
    for (const char* body : {"", "not xml at all <", "<open>"}) {
        EXPECT_EQ(cmi("POST", "eval", std::string(body)).status, 400u) << body;
    }
    EXPECT_EQ(cmi("POST", "eval").status, 400u) << "no body";
    EXPECT_EQ(evalService.contexts, 0);
}

// The answer's body carries the text of the failed condition, which names the service that could
// not be had.
TEST_F(CmiEvalCommandTest, WithoutEvaluationServiceTheAnswerIsAnInternalError) {
    EvalServiceClass::instance = nullptr;
    const Answer answer = eval("1");
    EXPECT_EQ(answer.status, 500u);
    EXPECT_THAT(answer.body, HasSubstr("cmiEvalService != nullptr"));
    EXPECT_EQ(evalService.contexts, 0);
}

// The further segment gives 404 even though its body is valid, and neither refusal makes a
// context.
TEST_F(CmiEvalCommandTest, EvalTakesNoFurtherPathAndPostOnly) {
    EXPECT_EQ(cmi("POST", "eval/x", expression("1")).status, 404u);
    EXPECT_EQ(cmi("GET", "eval").status, 405u);
    EXPECT_EQ(evalService.contexts, 0);
}

}  // namespace
}  // namespace zorvtest
