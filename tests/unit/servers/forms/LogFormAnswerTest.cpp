// The error answer of a LogFormException that leaves a request: the ladder
// answers it as any platform failure, 500 with the general internal code
// and the descriptions of the failure and its causes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "RoadFixture.h"
#include "components/Backend.h"
#include "servers/forms/LogFormException.h"

namespace {

using namespace zorvtest;

class LogFormAnswerTest : public RoadFixture {};

TEST_F(LogFormAnswerTest, AnswersLikeAPlainPlatformFailure) {
    startSeance();
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::string text;
    } cases[] = {
        {"plain", [] { throw core::Exception(u"plain failure"); }, "plain failure"},
        {"log form",
         [] {
             const backend::DBDataException cause(12, u"row lost");
             throw zorvcore::LogFormException(-51, u"", cause.exceptionObject(), {});
         },
         "row lost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.behaviour = [&](zorv::IRequestContext*) { c.raise(); };
        const Answer a = send("POST", "/qorib/test/x", seance, {}, "");
        EXPECT_EQ(a.status, 500u);
        EXPECT_EQ(a.header("zorv-error-code"), "0");
        EXPECT_NE(a.body.find(c.text), std::string::npos) << a.body;
    }
}

}  // namespace
