#include "answers/CallFlagGuard.h"

#include "host/CallFlagService.h"

namespace zorvcore {

CallFlagGuard::~CallFlagGuard() {
    try {
        if (auto* service = host::getCallFlagService()) service->setFlag(false);
    } catch (...) {
        // A destructor that runs while an exception leaves the scope must not
        // raise another; the service's failure has nowhere to go.
    }
}

}  // namespace zorvcore
