// The query wizard's connection: the body is not read, the call target
// connects, the answer record is written.
#include <gtest/gtest.h>

#include "ReportDoubles.h"

namespace zorvtest {
namespace {

class QueryWizardCommandsTest : public ReportServersFixture {};

TEST_F(QueryWizardCommandsTest, TheConnectionNeedsNoBody) {
    for (const std::optional<std::string>& body : {std::optional<std::string>(), std::optional<std::string>("not xml")}) {
        log.clear();
        const Answer answer = command("POST", "/qorib/querywizard?cmd=connectToExternalDataProcessor", body);
        EXPECT_EQ(answer.status, 200u);
        EXPECT_EQ(log, ReportLog{"ConnectToExternalDataProcessor"});
        EXPECT_NE(answer.body.find("<Connection"), std::string::npos) << answer.body;
    }
}

}  // namespace
}  // namespace zorvtest
