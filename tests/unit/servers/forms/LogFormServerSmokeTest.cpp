// The form server's fixture answers: a command reaches the recording doubles.
#include "FormsServerFixture.h"

namespace zorvtest {
namespace {

class LogFormServerSmokeTest : public FormsServerFixture {};

TEST_F(LogFormServerSmokeTest, AnUnknownCommandIsNotImplemented) {
    EXPECT_EQ(command("POST", "cmd=queryx").status, 501u);
}

}  // namespace
}  // namespace zorvtest
