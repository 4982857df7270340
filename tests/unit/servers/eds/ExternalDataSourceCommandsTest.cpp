// The external-data-source commands: the "name" parameter (any letter case,
// percent-decoded, empty allowed) reaches the call target; without it the
// not-found exception leaves before the call target; the answer is never kept.
#include <gtest/gtest.h>

#include "ReportDoubles.h"
#include "core/EDBException.h"
#include "servers/eds/ExternalDataSourceNotFound.h"

namespace zorvtest {
namespace {

class ExternalDataSourceCommandsTest : public ReportServersFixture {};

TEST_F(ExternalDataSourceCommandsTest, TheNameParameterReachesTheCallTarget) {
    // The brackets in the expected text make an empty name visible: "connect []" shows that a name
    // present without a value still reaches the target. "Price%20Feed" arrives with its space
    // decoded.
    const struct {
        const char* method;
        const char* query;
        const char* called;
    } cases[] = {
        {"POST", "cmd=connectExternalDataSource&name=Warehouse", "connect [Warehouse]"},
        {"POST", "cmd=connectExternalDataSource&NAME=Warehouse", "connect [Warehouse]"},
        {"POST", "cmd=connectExternalDataSource&name=", "connect []"},
        {"POST", "cmd=connectExternalDataSource&name=Price%20Feed", "connect [Price Feed]"},
        {"GET", "cmd=disconnectExternalDataSource&Name=Warehouse", "disconnect [Warehouse]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // The log gathers across requests; cleared here, it can be compared whole, which also
        // rules out a second call.
        log.clear();
        const Answer answer = command(c.method, std::string("/qorib/eds?") + c.query);
        EXPECT_EQ(answer.status, 200u);
        EXPECT_TRUE(answer.body.empty());
        EXPECT_EQ(answer.header("Cache-Control"), "private, no-store");
        EXPECT_EQ(log, ReportLog{c.called});
    }
}

TEST_F(ExternalDataSourceCommandsTest, WithoutANameTheCallTargetIsNotTaken) {
    // The second case sends "names=x", so a parameter that merely begins with "name" must not
    // count as the name.
    for (const auto& [method, query] : {std::pair{"POST", "cmd=connectExternalDataSource"},
                                        std::pair{"GET", "cmd=disconnectExternalDataSource&names=x"}}) {
        const Answer answer = command(method, std::string("/qorib/eds?") + query);
        EXPECT_EQ(answer.status, 500u) << query;
        EXPECT_NE(answer.body.find("External data source not found"), std::string::npos) << answer.body;
    }
    // Checked after both requests, so neither of them may have left a trace.
    EXPECT_TRUE(log.empty());
}

TEST(ExternalDataSourceNotFound, CarriesItsCodeAndSourceThroughCopies) {
    // In spite of its name the function returns the exception here, and the test goes on with the
    // value.
    const core::EDBException built = zorvcore::throwExternalDataSourceNotFound(u"not found", u"Ledger");
    const std::unique_ptr<core::Exception> copy(built.clone());
    // The clone is held through the base type, so the cast succeeds only if clone() kept the
    // derived type. A copy cut down to core::Exception would give null and stop the test at the
    // assertion.
    const auto* edb = dynamic_cast<const core::EDBException*>(copy.get());
    ASSERT_NE(edb, nullptr);
    EXPECT_EQ(edb->code(), 6u);
    EXPECT_EQ(edb->sourceName(), WString(u"Ledger"));
    EXPECT_EQ(edb->kind(), core::EDBException::kKind);
    EXPECT_EQ(edb->id(), core::EDBException::kNotFoundId);
    EXPECT_TRUE(edb->categories().test(core::EDBException::kCategory));
    EXPECT_EQ(edb->description(), WString(u"not found"));
}

}  // namespace
}  // namespace zorvtest
