#include "answers/CallDescriptionScope.h"

#include "host/Registry.h"

namespace zorvcore {

CallDescriptionScope::CallDescriptionScope(core::ComPtr<zorv::IServerCallDescription> description)
    : description_(std::move(description)) {
    if (auto* registry = core::queryService<host::IResourceRegistry>()) {
        previous_ = registry->getCurrentCall();
        registry->setCurrentCall(description_.get());
    }
}

CallDescriptionScope::~CallDescriptionScope() {
    if (auto* registry = core::queryService<host::IResourceRegistry>()) registry->setCurrentCall(previous_.get());
}

}  // namespace zorvcore
