// The order of module references.
#pragma once
#include <cstdint>

#include "host/Modules.h"

namespace zorvcore {

using host::MethodRef;

// Three-way order of module references: kind, first text and owner name
// without regard to case, both identifiers, value, version; the second text
// takes no part.
std::int32_t compareMethodDefEntry(const MethodRef& a, const MethodRef& b);

}  // namespace zorvcore
