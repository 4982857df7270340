// Counting events into one log record per interval.
#include <gtest/gtest.h>

#include "IntervalLog.h"

namespace {

using zorvhost::front::IntervalLog;
using namespace std::chrono_literals;

TEST(IntervalLog, FirstEventIsLoggedThenOneRecordPerIntervalWithTheEventsSince) {
    IntervalLog log(10s);
    const IntervalLog::Clock::time_point start{};
    EXPECT_EQ(log.count(start), 1u);
    EXPECT_EQ(log.count(start + 1s), 0u);
    EXPECT_EQ(log.count(start + 9s), 0u);
    EXPECT_EQ(log.count(start + 10s), 3u);  // the two held back and this one
    EXPECT_EQ(log.count(start + 19s), 0u);
    EXPECT_EQ(log.count(start + 60s), 2u);
    EXPECT_EQ(log.count(start + 60s), 0u);
}

}  // namespace
