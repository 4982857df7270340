/*
 * Swaps the registry's current call description in the constructor and swaps it back in the
 * destructor, so nested scopes must end in reverse order; without a registry nothing is swapped.
 */
#include "answers/CallDescriptionScope.h"

#include "host/Registry.h"
#include "module/HostServices.h"

namespace zorvcore {

CallDescriptionScope::CallDescriptionScope(core::ComPtr<zorv::IServerCallDescription> description)
    : description_(std::move(description)) {
    if (auto* registry = getResourceRegistry()) {
        previous_ = registry->getCurrentCall();
        registry->setCurrentCall(description_.get());
    }
}

CallDescriptionScope::~CallDescriptionScope() {
    if (auto* registry = getResourceRegistry()) registry->setCurrentCall(previous_.get());
}

}  // namespace zorvcore
