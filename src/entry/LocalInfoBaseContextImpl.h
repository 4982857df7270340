// The in-process infobase of a file-mode connection: opens the infobase
// connection lazily and runs the calls of the client protocol in it.
#pragma once
#include <cstdint>

#include "entry/LocalInfoBaseContextFactory.h"

namespace zorvcore {

// A new local context of the factory with its id and connect string.
core::ComPtr<ILocalInfoBaseContext> createLocalInfoBaseContext(core::ComPtr<LocalInfoBaseContextFactory> factory,
                                                               std::uint32_t id, const WString& connectString);

}  // namespace zorvcore
