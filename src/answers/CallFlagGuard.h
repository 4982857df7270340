// The guard that ends a module or form call of the client: the caller sets
// the call flag itself before the call; the guard clears it when the scope
// ends, also when an exception leaves it, and does nothing without the
// call-flag service.
#pragma once

namespace zorvcore {

class CallFlagGuard {
public:
    CallFlagGuard() = default;
    CallFlagGuard(const CallFlagGuard&) = delete;
    CallFlagGuard& operator=(const CallFlagGuard&) = delete;
    ~CallFlagGuard();
};

}  // namespace zorvcore
