// The interface state of a seance (host::IInterfaceState).
#pragma once
#include "coreqx/Counted.h"
#include "host/Modules.h"

namespace backend {

class InterfaceState final : public core::Counted<host::IInterfaceState> {
public:
    explicit InterfaceState(const core::Guid& id) : id_(id) {}
    core::Guid getId() override { return id_; }

private:
    core::Guid id_;
};

}  // namespace backend
