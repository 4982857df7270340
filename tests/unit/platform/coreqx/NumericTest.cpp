/*
 * Checks how decimal text is read into core::Numeric and printed back in one canonical form, and
 * how the result converts to double and int64. Each parse case pairs an input with the text
 * toString must give and the length the parser must report. The last test covers conversion, the
 * int64 limits and equality.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/Numeric.h"

namespace {

struct NumericCase {
    std::u16string text;
    std::string canonical;
    // Counts from the start of the text, blanks and sign included: "  +007.250x" gives 2 + 1 + 7 =
    // 10. It is 0 when no number was found.
    std::size_t consumed;
};

class NumericParse : public testing::TestWithParam<NumericCase> {};

TEST_P(NumericParse, ReadsCanonicalValue) {
    // No case expects 99, so a parser that leaves the count unwritten fails.
    std::size_t consumed = 99;
    const auto n = core::Numeric::fromString(GetParam().text, &consumed);
    EXPECT_EQ(n.toString(), GetParam().canonical);
    EXPECT_EQ(consumed, GetParam().consumed);
}

INSTANTIATE_TEST_SUITE_P(Numeric, NumericParse,
                         testing::Values(NumericCase{u"12abc", "12", 2}, NumericCase{u"-0.50", "-0.5", 5},
                                         NumericCase{u"abc", "0", 0}, NumericCase{u"", "0", 0},
                                         NumericCase{u"  +007.250x", "7.25", 10}, NumericCase{u"-0", "0", 2},
                                         NumericCase{u"-0.000", "0", 6}, NumericCase{u"5.", "5", 1},
                                         NumericCase{u".5", "0.5", 2}, NumericCase{u"-", "0", 0},
                                         NumericCase{u"1.2.3", "1.2", 3}, NumericCase{u"100", "100", 3}));

TEST(Numeric, Conversions) {
    const auto n = core::Numeric::fromString(u"-12.75");
    EXPECT_DOUBLE_EQ(n.toDouble(), -12.75);
    EXPECT_EQ(n.toInt64(), -12);
    EXPECT_EQ(core::Numeric(std::int64_t{-42}).toString(), "-42");
    EXPECT_EQ(core::Numeric().toInt64(), 0);
    // Out-of-range values clamp to the limit instead of wrapping.
    EXPECT_EQ(core::Numeric::fromString(u"99999999999999999999").toInt64(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(core::Numeric::fromString(u"-9223372036854775808").toInt64(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(core::Numeric::fromString(u"1.50"), core::Numeric::fromString(u"01.5"));
}

}  // namespace
