// The failed password checks of an infobase's logins, per user name and per
// client address, and the locks they lead to.
#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "components/LoginThrottle.h"

namespace backend {

// A failed check counts for the user and for the address. After `failures`
// of them, the user or the address is locked for `lockSeconds`; each failed
// check after that locks it for twice as long as the one before, at most
// `maxLockSeconds`. A lock refuses every check, whatever its password, before
// it runs. Checks running at once are each admitted before the others'
// failures count: the limit can be passed by as many checks as the server
// runs at once, no more. What has neither failed nor been locked for
// `maxLockSeconds` is forgotten. A right password forgets the user's
// failures; an address keeps its own.
class LoginThrottle {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    // Who attempts a check: the user name as given and the client's address
    // (empty: not known, only the user is counted).
    struct Attempt {
        std::string user;
        std::string address;
    };

    // Whether a check may run; refused, how long the lock lasts still.
    struct Admission {
        bool admitted = false;
        std::chrono::milliseconds lockRemaining{0};
    };

    // Admits a check unless the user or the address is locked at `now`.
    Admission admit(const Attempt& attempt, const LoginThrottleSettings& settings, TimePoint now);
    // The admitted check found the right password.
    void succeeded(const Attempt& attempt);
    // Counts a failed check (or a pending second factor ended by wrong
    // codes); the lock it leads to from `now` (the longer of the user's and
    // the address's; zero: none).
    std::chrono::seconds failed(const Attempt& attempt, const LoginThrottleSettings& settings, TimePoint now);

    // The records kept of users and of addresses (for tests).
    std::size_t userRecords();
    std::size_t addressRecords();

    // The most records of each kind; beyond it the oldest goes.
    static constexpr std::size_t kMaxRecords = 10000;
    // The longest user name or address a record is kept by; longer ones share the record of their beginning.
    static constexpr std::size_t kMaxKeySize = 256;

private:
    struct Record {
        std::uint32_t failures = 0;
        TimePoint lockedUntil{};
        TimePoint lastFailure{};
    };
    using Records = std::unordered_map<std::string, Record>;

    // The record of a key, made when missing (forgotten ones are made anew).
    static Record& recordOf(Records& records, const std::string& key, const LoginThrottleSettings& settings,
                            TimePoint now);
    // The record of a key that is not forgotten; null when none.
    static Record* findRecord(Records& records, const std::string& key, const LoginThrottleSettings& settings,
                              TimePoint now);
    // Counts a failure, locking the record once it has `failures` of them.
    static void countFailure(Record& record, const LoginThrottleSettings& settings, TimePoint now);

    std::mutex mutex_;
    Records users_;      // guarded by mutex_
    Records addresses_;  // guarded by mutex_
};

}  // namespace backend
