// How the file infobase slows down the guessing of passwords and one-time
// codes: the settings of its login throttle, which the host hands it from
// its publication through a process service of the infobase component.
#pragma once
#include <cstdint>

#include "core/Component.h"

namespace backend {

using core::Guid;

struct LoginThrottleSettings {
    // Failed password checks of one user, or from one client address, that
    // pass before the user or the address is locked.
    std::uint32_t failures = 5;
    // The first lock; each failed check after it doubles the next one.
    std::uint32_t lockSeconds = 2;
    // The longest lock.
    std::uint32_t maxLockSeconds = 900;
    // The longest the web server holds back the answer to an attempt refused
    // by a lock (the rest of the lock, at most this); 0: answered at once.
    std::uint32_t maxDelaySeconds = 5;
    // Wrong codes a pending second factor survives; the next one ends the
    // pending login.
    std::uint32_t secondFactorFailures = 5;
};

// The settings every file infobase of the process throttles its logins by;
// the defaults above until the host sets others.
struct ILoginThrottleSettings : core::IUnknown {
    static constexpr Guid iid = core::guid("DC8E40A3-8938-4B30-B142-2AA16B30868E");
    static constexpr Guid clsid = core::guid("42FA06E7-789E-46CE-945F-9430953F4333");
    virtual void setSettings(const LoginThrottleSettings& settings) = 0;
    virtual LoginThrottleSettings getSettings() = 0;
};

}  // namespace backend
