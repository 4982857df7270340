// The print-batch commands by the batch's mode: the call target prints and
// writes files for printing only in modes 0 and 1; it writes plain files
// in every mode.
#include <gtest/gtest.h>

#include "ReportDoubles.h"

namespace zorvtest {
namespace {

class PrintBatchCommandsTest : public ReportServersFixture {
protected:
    Answer batch(const char* command, std::uint32_t mode) {
        return ReportServersFixture::command("POST", std::string("/qorib/representablebatch?cmd=") + command,
                                             "<PrintBatch><text>Invoice</text><mode>" + std::to_string(mode) +
                                                 "</mode></PrintBatch>");
    }
};

TEST_F(PrintBatchCommandsTest, TheModeDecidesWhatTheCallTargetDoes) {
    const struct {
        const char* command;
        std::uint32_t mode;
        std::uint32_t status;
        ReportLog called;
        const char* written;  // null: no body at all
    } cases[] = {
        {"print", 0, 200, {"print 0"}, ">printed<"},
        {"print", 1, 200, {"print 1"}, ">printed<"},
        {"print", 2, 204, {}, nullptr},
        {"print", 4294967295u, 204, {}, nullptr},
        {"writeFileForPrinting", 1, 200, {"writeFileForPrinting 1"}, ">for printing<"},
        {"writeFileForPrinting", 2, 200, {}, "<Files xmlns=\"http://zorv.local/8.2/data/core\"/>"},
        {"writeFile", 0, 200, {"writeFile 0"}, ">file<"},
        {"writeFile", 2, 200, {"writeFile 2"}, ">file<"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.mode));
        log.clear();
        const Answer answer = batch(c.command, c.mode);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(log, c.called);
        if (c.written) EXPECT_NE(answer.body.find(c.written), std::string::npos) << answer.body;
        else EXPECT_TRUE(answer.body.empty()) << answer.body;
    }
}

TEST_F(PrintBatchCommandsTest, AModeThatIsNoUnsignedNumberIsRefused) {
    for (const char* mode : {"-1", "4294967296", "two", ""})
        EXPECT_EQ(command("POST", "/qorib/representablebatch?cmd=writeFile",
                          std::string("<PrintBatch><mode>") + mode + "</mode></PrintBatch>")
                      .status,
                  400u)
            << mode;
    EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace zorvtest
