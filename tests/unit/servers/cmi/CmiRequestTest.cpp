// The useFO flag of the command-interface requests.
#include <gtest/gtest.h>

#include <optional>

#include "servers/cmi/CmiRequest.h"

namespace zorvtest {
namespace {

using zorvcore::CmiRequest;

// Checks readUseFOParameter directly on a query map, without a server: the result says whether the
// parameter was acceptable, and the flag passed in is changed only by an exact "1" or "0". An
// absent parameter is acceptable and keeps the flag; any other text is refused and keeps it too.
TEST(CmiRequest, UseFOSetsOrClearsTheFlagOnlyForOneOrZero) {
    struct Case {
        std::optional<const char16_t*> value;  // none: absent
        bool start;
        bool answer;
        bool flag;
    };
    const Case cases[] = {
        {std::nullopt, true, true, true}, {std::nullopt, false, true, false}, {u"1", false, true, true},
        {u"0", true, true, false},        {u"true", true, false, true},       {u"false", false, false, false},
        {u"", true, false, true},         {u" 1", false, false, false},
    };
    // The flag starts from the case's value, so keeping it can be told from setting it: " 1" with
    // start false stays false.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? core::WString(*c.value).toUtf8() : std::string("absent"));
        core::ParamMap query;
        if (c.value) query.add(u"useFO", *c.value);
        bool flag = c.start;
        EXPECT_EQ(CmiRequest::readUseFOParameter(query, flag), c.answer);
        EXPECT_EQ(flag, c.flag);
    }
}

TEST(CmiRequest, UseFONamesCompareWithoutRegardToCase) {
    core::ParamMap query;
    query.add(u"USEFO", u"0");
    // Starts true so that the change to false proves the value was found.
    bool flag = true;
    EXPECT_TRUE(CmiRequest::readUseFOParameter(query, flag));
    EXPECT_FALSE(flag);
}

}  // namespace
}  // namespace zorvtest
