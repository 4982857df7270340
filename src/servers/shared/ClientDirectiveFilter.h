// The name-sets callback of a client module's build: the methods marked for
// the client are built, not left out.
#pragma once
#include "host/Modules.h"

namespace zorvcore {

class ClientDirectiveFilter final : public host::INameSetsFilter {
public:
    // A record that carries an object passes unchanged; otherwise the client
    // directives leave the first set and join the second.
    host::NameSetsRecord filter(const host::NameSetsRecord& record) const override;
};

}  // namespace zorvcore
