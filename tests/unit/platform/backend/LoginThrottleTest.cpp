// The counting of failed password checks and the locks it leads to, at the
// times each step gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LoginThrottle.h"

namespace {

using backend::LoginThrottle;
using backend::LoginThrottleSettings;
using std::chrono::milliseconds;
using std::chrono::seconds;

const LoginThrottle::TimePoint kStart = LoginThrottle::TimePoint() + std::chrono::hours(24 * 365 * 30);

LoginThrottleSettings settings() {
    LoginThrottleSettings s;
    s.failures = 3;
    s.lockSeconds = 10;
    s.maxLockSeconds = 40;
    return s;
}

// One attempt: at `at` ms after the start, by a user from an address, with
// the right password or a wrong one; whether it is admitted, and the lock it
// meets (refused) or the one its failure sets (admitted, wrong).
struct Step {
    std::int64_t at;
    const char* user;
    const char* address;
    bool right;
    bool admitted;
    std::int64_t lockMs;
};

void run(LoginThrottle& throttle, const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i + 1) + " at " + std::to_string(s.at) + " ms, " + s.user + " from \"" +
                     s.address + "\"");
        const LoginThrottle::Attempt attempt{s.user, s.address};
        const auto now = kStart + milliseconds(s.at);
        const auto admission = throttle.admit(attempt, settings(), now);
        ASSERT_EQ(admission.admitted, s.admitted);
        if (!s.admitted) {
            EXPECT_EQ(admission.lockRemaining.count(), s.lockMs) << "the rest of the lock";
        } else if (s.right) {
            throttle.succeeded(attempt);
        } else {
            EXPECT_EQ(milliseconds(throttle.failed(attempt, settings(), now)).count(), s.lockMs) << "the lock set";
        }
    }
}

TEST(LoginThrottle, AUserIsLockedAfterItsFailuresForLongerEachTime) {
    LoginThrottle throttle;
    run(throttle, {
                      {0, "Clerk", "", false, true, 0},
                      {1000, "Clerk", "", false, true, 0},
                      {2000, "Clerk", "", false, true, 10000},  // the third failure locks for 10 s
                      {3000, "Clerk", "", true, false, 9000},   // the right password too
                      {3000, "Manager", "", false, true, 0},    // another user is not locked
                      {11500, "Clerk", "", false, false, 500},
                      {12000, "Clerk", "", false, true, 20000},  // twice as long
                      {20000, "Clerk", "", true, false, 12000},
                      {32000, "Clerk", "", false, true, 40000},
                      {72000, "Clerk", "", false, true, 40000},  // no longer than maxLockSeconds
                      {112000, "Clerk", "", true, true, 0},      // admitted; right: the failures are forgotten
                      {112000, "Clerk", "", false, true, 0},
                      {112001, "Clerk", "", false, true, 0},
                      {112002, "Clerk", "", false, true, 10000},
                  });
}

TEST(LoginThrottle, AnAddressIsLockedByTheFailuresOfAllItsUsers) {
    LoginThrottle throttle;
    run(throttle, {
                      {0, "Clerk", "10.0.0.1", false, true, 0},
                      {0, "Manager", "10.0.0.1", false, true, 0},
                      {0, "Nobody", "10.0.0.1", false, true, 10000},
                      {1000, "Auditor", "10.0.0.1", true, false, 9000},  // a user without failures, from there
                      {1000, "Clerk", "10.0.0.2", true, true, 0},        // the user from elsewhere
                      {1000, "Clerk", "", false, true, 0},               // counted as the user's first again
                      {10000, "Auditor", "10.0.0.1", true, true, 0},     // right: the address keeps its failures
                      {10000, "Clerk", "10.0.0.1", false, true, 20000},  // the address's fourth failure
                      {10001, "Manager", "10.0.0.1", true, false, 19999},
                  });
}

TEST(LoginThrottle, WhatHasNotFailedForTheLongestLockIsForgotten) {
    LoginThrottle throttle;
    const LoginThrottle::Attempt attempt{"Clerk", "10.0.0.1"};
    throttle.failed(attempt, settings(), kStart);
    throttle.failed(attempt, settings(), kStart);
    EXPECT_EQ(throttle.userRecords(), 1u);
    EXPECT_EQ(throttle.addressRecords(), 1u);
    // Two failures 40 s ago count no more: two further ones do not lock.
    EXPECT_EQ(throttle.failed(attempt, settings(), kStart + seconds(40)), seconds(0));
    EXPECT_EQ(throttle.failed(attempt, settings(), kStart + seconds(40)), seconds(0));
    EXPECT_EQ(throttle.failed(attempt, settings(), kStart + seconds(40)), seconds(10));
    EXPECT_EQ(throttle.admit(attempt, settings(), kStart + seconds(45)).lockRemaining, seconds(5));
}

TEST(LoginThrottle, RecordsAreBoundedInNumberAndKeySize) {
    LoginThrottle throttle;
    for (std::size_t i = 0; i < LoginThrottle::kMaxRecords + 10; ++i)
        throttle.failed({"user" + std::to_string(i), "address" + std::to_string(i)}, settings(), kStart + milliseconds(i));
    EXPECT_EQ(throttle.userRecords(), LoginThrottle::kMaxRecords);
    EXPECT_EQ(throttle.addressRecords(), LoginThrottle::kMaxRecords);
    // The oldest went: the first user starts afresh, the last keeps its failure.
    for (int i = 0; i < 2; ++i) throttle.failed({"user0", ""}, settings(), kStart + seconds(20));
    EXPECT_EQ(throttle.failed({"user0", ""}, settings(), kStart + seconds(20)), seconds(10));
    const std::string last = "user" + std::to_string(LoginThrottle::kMaxRecords + 9);
    throttle.failed({last, ""}, settings(), kStart + seconds(20));
    EXPECT_EQ(throttle.failed({last, ""}, settings(), kStart + seconds(20)), seconds(10));

    // Names that differ only after the bound share a record.
    LoginThrottle named;
    const std::string prefix(LoginThrottle::kMaxKeySize, 'x');
    for (const char* end : {"a", "b", "c"}) named.failed({prefix + end, ""}, settings(), kStart);
    EXPECT_EQ(named.userRecords(), 1u);
    EXPECT_FALSE(named.admit({prefix + "d", ""}, settings(), kStart).admitted);
}

}  // namespace
