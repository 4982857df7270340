// The query text that file servers append to a file's address.
#pragma once
#include "core/Params.h"

namespace zorvcore {

// The query text of parameters as they stand in a URL, each name and value
// decoded and encoded again, so that no value adds a parameter or changes
// the address it follows; empty for no parameters.
core::WString reencodedQueryText(const core::ParamMap& rawParams);

}  // namespace zorvcore
