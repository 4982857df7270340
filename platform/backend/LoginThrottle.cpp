/*
 * Counts failed password checks in two in-memory maps, one by user name and one by address, and
 * turns the counts into timed locks. The caller asks admit before a check and afterwards reports
 * its outcome to succeeded or failed; the check itself runs outside the mutex. That mutex guards
 * both maps: the public methods take it, while the private helpers take none and rely on it being
 * held. No timer cleans up, so stale records go when they are looked up or when a full map needs
 * room.
 */
#include "LoginThrottle.h"

#include <algorithm>

namespace backend {

namespace {

using std::chrono::seconds;

// A record neither failed nor locked for the longest lock counts no more.
bool isForgotten(const auto& record, const LoginThrottleSettings& settings, std::chrono::system_clock::time_point now) {
    // Counting from the later of the two times keeps the failure count through a lock and for
    // maxLockSeconds after it, so a further failure in that span still doubles the lock.
    return now >= std::max(record.lastFailure, record.lockedUntil) + seconds(settings.maxLockSeconds);
}

std::string keyOf(const std::string& text) {
    return text.size() <= LoginThrottle::kMaxKeySize ? text : text.substr(0, LoginThrottle::kMaxKeySize);
}

// The lock after the failure `beyond` failures past the limit (0: the first lock).
seconds lockDuration(const LoginThrottleSettings& settings, std::uint32_t beyond) {
    const std::uint64_t longest = std::max(settings.maxLockSeconds, settings.lockSeconds);
    std::uint64_t lock = std::max<std::uint32_t>(settings.lockSeconds, 1);
    // Stopping at the cap keeps a huge failure count from overflowing the value. With lockSeconds
    // 30 and maxLockSeconds 100, successive locks last 30, 60, 100 and 100 seconds.
    for (std::uint32_t i = 0; i < beyond && lock < longest; ++i) lock *= 2;
    return seconds(std::min(lock, longest));
}

}  // namespace

LoginThrottle::Record* LoginThrottle::findRecord(Records& records, const std::string& key,
                                                 const LoginThrottleSettings& settings, TimePoint now) {
    const auto found = records.find(key);
    if (found == records.end()) return nullptr;
    if (isForgotten(found->second, settings, now)) {
        records.erase(found);
        return nullptr;
    }
    return &found->second;
}

LoginThrottle::Record& LoginThrottle::recordOf(Records& records, const std::string& key,
                                               const LoginThrottleSettings& settings, TimePoint now) {
    if (Record* record = findRecord(records, key, settings, now)) return *record;
    if (records.size() >= kMaxRecords) {
        // What is forgotten goes first, then the record that failed longest ago.
        std::erase_if(records, [&](const auto& entry) { return isForgotten(entry.second, settings, now); });
        if (records.size() >= kMaxRecords)
            records.erase(std::min_element(records.begin(), records.end(), [](const auto& a, const auto& b) {
                return a.second.lastFailure < b.second.lastFailure;
            }));
    }
    // A new record starts with zero failures and epoch times, which count as not locked.
    return records[key];
}

void LoginThrottle::countFailure(Record& record, const LoginThrottleSettings& settings, TimePoint now) {
    // Saturates, since wrapping to zero would start the locks over.
    if (record.failures < UINT32_MAX) ++record.failures;
    record.lastFailure = now;
    // A limit of 0 acts as 1, which also keeps the subtraction from wrapping. With a limit of 5,
    // the fifth failure passes 0 to lockDuration and the sixth passes 1.
    if (record.failures >= std::max<std::uint32_t>(settings.failures, 1))
        record.lockedUntil = now + lockDuration(settings, record.failures - std::max<std::uint32_t>(settings.failures, 1));
}

LoginThrottle::Admission LoginThrottle::admit(const Attempt& attempt, const LoginThrottleSettings& settings,
                                              TimePoint now) {
    const std::string userKey = keyOf(attempt.user), addressKey = keyOf(attempt.address);
    std::lock_guard lock(mutex_);
    TimePoint lockedUntil{};
    if (const Record* user = findRecord(users_, userKey, settings, now)) lockedUntil = user->lockedUntil;
    if (!addressKey.empty())
        if (const Record* address = findRecord(addresses_, addressKey, settings, now))
            lockedUntil = std::max(lockedUntil, address->lockedUntil);
    // Rounded up, so that waiting the reported time outlasts the lock.
    if (now < lockedUntil) return {false, std::chrono::ceil<std::chrono::milliseconds>(lockedUntil - now)};
    return {true, {}};
}

void LoginThrottle::succeeded(const Attempt& attempt) {
    std::lock_guard lock(mutex_);
    users_.erase(keyOf(attempt.user));
}

std::chrono::seconds LoginThrottle::failed(const Attempt& attempt, const LoginThrottleSettings& settings,
                                           TimePoint now) {
    const std::string userKey = keyOf(attempt.user), addressKey = keyOf(attempt.address);
    std::lock_guard lock(mutex_);
    Record& user = recordOf(users_, userKey, settings, now);
    countFailure(user, settings, now);
    TimePoint longest = user.lockedUntil;
    if (!addressKey.empty()) {
        Record& address = recordOf(addresses_, addressKey, settings, now);
        countFailure(address, settings, now);
        longest = std::max(longest, address.lockedUntil);
    }
    return longest > now ? std::chrono::ceil<seconds>(longest - now) : seconds(0);
}

// Includes forgotten records not yet erased.
std::size_t LoginThrottle::userRecords() {
    std::lock_guard lock(mutex_);
    return users_.size();
}

std::size_t LoginThrottle::addressRecords() {
    std::lock_guard lock(mutex_);
    return addresses_.size();
}

}  // namespace backend
