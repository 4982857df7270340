// A fragment of a seance's command interface (host::ICmiFragment): its
// kind and the UUIDs of its items (SeanceCommandInterface.h tells the kinds).
#pragma once
#include <vector>

#include "coreqx/Counted.h"
#include "host/CommandInterface.h"

namespace backend {

class CommandInterfaceFragment final : public core::Counted<host::ICmiFragment> {
public:
    CommandInterfaceFragment(std::uint32_t kind, std::vector<core::Guid> items) : kind_(kind), items_(std::move(items)) {}
    std::uint32_t getKind() override { return kind_; }
    std::vector<core::Guid> getItems() override { return items_; }

private:
    std::uint32_t kind_;
    std::vector<core::Guid> items_;
};

}  // namespace backend
